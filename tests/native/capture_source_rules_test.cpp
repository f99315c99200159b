// The rules that cameras, network streams and NDI sources share with the
// outside: frames from a runtime, the retry schedule and stream addresses.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "capture/ndi_frame.h"
#include "capture/ndi_runtime_path.h"
#include "capture/source_retry.h"
#include "capture/stream_address.h"

namespace {

TEST(CaptureNdiFrame, FrameRecordsAreCheckedBeforeTheCopy) {
    static const uint8_t pixels[64] = {};
    struct Case {
        const char* what;
        NdiVideoFrameInfo f;
        NdiFrameVerdict verdict;
    } cases[] = {
        {"BGRA packed", {2, 2, kNdiFourCCBgra, 8, pixels}, NdiFrameVerdict::Ok},
        {"BGRX padded", {2, 2, kNdiFourCCBgrx, 16, pixels}, NdiFrameVerdict::Ok},
        {"no data", {2, 2, kNdiFourCCBgra, 8, nullptr}, NdiFrameVerdict::NoData},
        {"width 0", {0, 2, kNdiFourCCBgra, 8, pixels}, NdiFrameVerdict::BadSize},
        {"negative height", {2, -1, kNdiFourCCBgra, 8, pixels}, NdiFrameVerdict::BadSize},
        {"wider than a texture", {16385, 1, kNdiFourCCBgra, 16385 * 4, pixels}, NdiFrameVerdict::BadSize},
        {"16384 wide", {16384, 1, kNdiFourCCBgra, 16384 * 4, pixels}, NdiFrameVerdict::Ok},
        {"stride shorter than a row", {2, 2, kNdiFourCCBgra, 7, pixels}, NdiFrameVerdict::BadStride},
        {"negative stride", {2, 2, kNdiFourCCBgra, -8, pixels}, NdiFrameVerdict::BadStride},
        {"stride 0", {2, 2, kNdiFourCCBgra, 0, pixels}, NdiFrameVerdict::BadStride},
        {"UYVY", {2, 2, NdiFourCC('U', 'Y', 'V', 'Y'), 8, pixels}, NdiFrameVerdict::BadFormat},
        {"RGBA", {2, 2, NdiFourCC('R', 'G', 'B', 'A'), 8, pixels}, NdiFrameVerdict::BadFormat},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckNdiVideoFrame(c.f), c.verdict) << c.what;
    EXPECT_EQ(kNdiFourCCBgra, 0x41524742u);  // 'B' in the low byte
}

TEST(CaptureNdiFrame, CopyFollowsTheStrideAndMakesBgrxOpaque) {
    // 2 x 2, rows 12 bytes apart; the fourth byte of each pixel is 7.
    std::vector<uint8_t> src(24, 0xEE);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            uint8_t* p = &src[y * 12 + x * 4];
            p[0] = static_cast<uint8_t>(10 * y + x), p[1] = 1, p[2] = 2, p[3] = 7;
        }
    for (uint32_t fourCC : {kNdiFourCCBgrx, kNdiFourCCBgra}) {
        const NdiVideoFrameInfo f{2, 2, fourCC, 12, src.data()};
        std::vector<uint8_t> dst(2 * 20, 0);
        ASSERT_TRUE(CopyNdiVideoFrame(f, dst.data(), 20, 2, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                const uint8_t* p = &dst[y * 20 + x * 4];
                EXPECT_EQ(p[0], 10 * y + x);
                EXPECT_EQ(p[3], fourCC == kNdiFourCCBgrx ? 255 : 7);
            }
        EXPECT_EQ(dst[8], 0) << "beyond the row stays untouched";
    }

    // Refused: a texture of another size, a pitch too short, a bad record. Nothing written.
    std::vector<uint8_t> dst(64, 0x42);
    const NdiVideoFrameInfo ok{2, 2, kNdiFourCCBgra, 12, src.data()};
    EXPECT_FALSE(CopyNdiVideoFrame(ok, dst.data(), 16, 3, 2));
    EXPECT_FALSE(CopyNdiVideoFrame(ok, dst.data(), 7, 2, 2));
    EXPECT_FALSE(CopyNdiVideoFrame(NdiVideoFrameInfo{2, 2, kNdiFourCCBgra, 12, nullptr}, dst.data(), 16, 2, 2));
    EXPECT_FALSE(CopyNdiVideoFrame(ok, nullptr, 16, 2, 2));
    EXPECT_EQ(dst, std::vector<uint8_t>(64, 0x42));
}

// The runtime is only loaded by a full path from a folder that names its
// drive: a relative folder resolves against the working folder, where anyone
// may have put a DLL of the runtime's name.
TEST(CaptureNdiRuntime, RuntimeIsLookedForOnlyByFullPathInItsOwnFolder) {
    struct Case {
        const char* what;
        std::wstring folder;
        std::map<std::string, std::wstring> env;
        std::vector<std::wstring> paths;
    } cases[] = {
        {"nothing known", L"", {}, {}},
        {"the installer's folders, newest first",
         L"",
         {{"NDI_RUNTIME_DIR_V5", L"C:\\NDI\\v5\\"}, {"NDI_RUNTIME_DIR_V6", L"C:\\NDI\\v6"}},
         {L"C:\\NDI\\v6\\rt.dll", L"C:\\NDI\\v5\\rt.dll"}},
        {"a server's folder, once", L"",
         {{"NDI_RUNTIME_DIR_V4", L"\\\\srv\\ndi"}, {"NDI_RUNTIME_DIR_V3", L"\\\\srv\\ndi\\"}},
         {L"\\\\srv\\ndi\\rt.dll"}},
        {"relative and drive-relative folders", L"",
         {{"NDI_RUNTIME_DIR_V6", L"ndi"}, {"NDI_RUNTIME_DIR_V5", L".\\"}, {"NDI_RUNTIME_DIR_V4", L"C:ndi"},
          {"NDI_RUNTIME_DIR_V3", L"\\ndi"}},
         {}},
        {"a folder given is the only one", L"D:\\t\\ndi", {{"NDI_RUNTIME_DIR_V6", L"C:\\NDI\\v6"}},
         {L"D:\\t\\ndi\\rt.dll"}},
        {"a relative folder given: none", L"ndi", {{"NDI_RUNTIME_DIR_V6", L"C:\\NDI\\v6"}}, {}},
    };
    for (const Case& c : cases) {
        auto variable = [&](const char* name) {
            const auto it = c.env.find(name);
            return it == c.env.end() ? std::wstring() : it->second;
        };
        EXPECT_EQ(NdiRuntimeCandidates(c.folder, L"rt.dll", variable), c.paths) << c.what;
    }
}

TEST(CaptureSourceRetry, FailuresBackOffFromOneSecondToThirty) {
    const std::pair<uint32_t, uint64_t> schedule[] = {{0, 0},         {1, 1000},    {2, 2000},  {3, 4000},
                                                       {4, 8000},     {5, 16000},   {6, 30000}, {7, 30000},
                                                       {100, 30000},  {UINT32_MAX, 30000}};
    for (const auto& [failures, delay] : schedule) EXPECT_EQ(RetryDelayMs(failures), delay) << failures;

    // A source that fails at every try, asked at every turn (about 60 a second) for two minutes.
    SourceRetry r;
    std::vector<uint64_t> tries;
    for (uint64_t now = 0; now <= 120000; now += 16) {
        if (!RetryDue(r, now)) continue;
        tries.push_back(now);
        NoteRetryFailure(r, now);
    }
    const std::vector<uint64_t> expected = {0, 1008, 3008, 7008, 15008, 31008, 61008, 91008};
    EXPECT_EQ(tries, expected);

    // Once it works, the next failure starts from one second again.
    NoteRetrySuccess(r);
    EXPECT_TRUE(RetryDue(r, 0));
    NoteRetryFailure(r, 200000);
    EXPECT_FALSE(RetryDue(r, 200999));
    EXPECT_TRUE(RetryDue(r, 201000));
}

TEST(CaptureStreamAddress, UserInfoNeverLeavesTheStreamCode) {
    struct Case {
        std::string url, shown;
    } cases[] = {
        {"rtsp://user:pass@192.168.0.10:554/live", "rtsp://***@192.168.0.10:554/live"},
        {"http://admin@cam.local/mjpeg", "http://***@cam.local/mjpeg"},
        {"rtsp://user:p@ss@host/x", "rtsp://***@host/x"},          // a bare "@" in the password
        {"rtsp://user:pa/ss@host/x", "rtsp://***@host/x"},         // a bare "/" in the password
        {"rtsp://user:pa?ss@host/x?y=1", "rtsp://***@host/x?y=1"},
        {"user:pass@host:554/live", "***@host:554/live"},          // no scheme: still hidden
        {"rtsp://192.168.0.10:554/live", "rtsp://192.168.0.10:554/live"},
        {"rtsp://@host/x", "rtsp://@host/x"},                      // empty user-info: nothing to hide
        {"rtsp://host/stream@2", "rtsp://***@2"},                  // an "@" in the path hides the host too
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string shown = RedactStreamAddress(c.url);
        EXPECT_EQ(shown, c.shown) << c.url;
        EXPECT_EQ(shown.find("pass"), std::string::npos) << c.url;
        EXPECT_EQ(shown.find("user"), std::string::npos) << c.url;
    }
}

TEST(CaptureStreamAddress, CredentialParametersAreHiddenAndTheRestStaysReadable) {
    const std::pair<const char*, const char*> cases[] = {
        {"rtsp://10.0.0.5:554/live?user=admin&pwd=Segredo1", "rtsp://10.0.0.5:554/live?user=***&pwd=***"},
        {"http://cam/v.cgi?channel=1&PassWord=Segredo1&res=hd", "http://cam/v.cgi?channel=1&PassWord=***&res=hd"},
        {"http://cam/mjpg?PASS=Segredo1", "http://cam/mjpg?PASS=***"},
        {"https://h/s.m3u8?token=Segredo1", "https://h/s.m3u8?token=***"},
        {"rtsp://h/s?Key=Segredo1;auth=Segredo1", "rtsp://h/s?Key=***"},          // a value runs to the next "&"
        {"rtsp://h/s#auth=Segredo1&x=2", "rtsp://h/s#auth=***&x=2"},               // the fragment too
        {"rtsp://h/s?pwd=Seg?red#o1&q=1", "rtsp://h/s?pwd=***&q=1"},               // bare delimiters in the password
        {"rtsp://u:Segredo1@h/s?pwd=Segredo1", "rtsp://***@h/s?pwd=***"},          // both places
        {"rtsp://h/s?pwd=Segredo1@x&user=admin", "rtsp://***@x&user=***"},         // the last "@" inside the query
        {"rtsp://h/s?pwd=&stream=2", "rtsp://h/s?pwd=&stream=2"},                  // an empty value: nothing to hide
        {"rtsp://h/s?passthrough=1&keyframe=5&pwdx", "rtsp://h/s?passthrough=1&keyframe=5&pwdx"},  // other keys
        {"rtsp://h/live/pwd=1", "rtsp://h/live/pwd=1"},                          // a path is no query
        // Keys of inexpensive IP cameras and signed addresses.
        {"http://cam/video.cgi?loginuse=admin&loginpas=Segredo1", "http://cam/video.cgi?loginuse=admin&loginpas=***"},
        {"rtsp://cam/live?usuario=admin&senha=Segredo1", "rtsp://cam/live?usuario=admin&senha=***"},
        {"http://cam/snap.jpg?PW=Segredo1&ch=2", "http://cam/snap.jpg?PW=***&ch=2"},
        {"http://cam/mjpeg?psw=Segredo1", "http://cam/mjpeg?psw=***"},
        {"https://h/s?Secret=Segredo1", "https://h/s?Secret=***"},
        {"https://h/s?apikey=Segredo1&q=hd", "https://h/s?apikey=***&q=hd"},
        {"https://h/s?API_KEY=Segredo1", "https://h/s?API_KEY=***"},
        {"https://h/s.m3u8?exp=9&sig=Segredo1", "https://h/s.m3u8?exp=9&sig=***"},
        {"http://cam/v?pwx=1&signal=2&senhas=3", "http://cam/v?pwx=1&signal=2&senhas=3"},  // only whole keys
    };
    for (const auto& [url, shown] : cases) {
        const std::string got = RedactStreamAddress(url);
        EXPECT_EQ(got, shown) << url;
        EXPECT_EQ(got.find("Segredo1"), std::string::npos) << url;
    }
}

TEST(CaptureStreamAddress, OnlyTextsWithASchemeAreStreams) {
    const std::pair<const char*, bool> cases[] = {
        {"", false}, {"ab", false}, {"192.168.0.10:554", false}, {"rtsp:/host", false},
        {"://", true}, {"rtsp://h", true}, {"http://127.0.0.1:8080/clip.mjpeg", true},
    };
    for (const auto& [url, stream] : cases) EXPECT_EQ(IsStreamAddress(url), stream) << url;
}

}  // namespace
