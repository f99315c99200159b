// NDI sources through the real loader: the runtime looked for by its file
// name, absent (a folder without it) and present (our stand-in runtime,
// tests/win/ndi_standin, in a folder of its own), its frames polled, checked,
// copied and read back from the texture.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "capture/ndi_abi.h"
#include "capture/ndi_win.h"
#include "capture/source_upkeep.h"
#include "render_test_support.h"

namespace {

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring p = path;
    return p.substr(0, p.find_last_of(L"\\/"));
}

// The names of the libraries an executable file imports at load time.
std::vector<std::string> ImportedLibraries(const std::wstring& path) {
    std::vector<char> file;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        file.resize(GetFileSize(h, nullptr));
        DWORD got = 0;
        if (!ReadFile(h, file.data(), static_cast<DWORD>(file.size()), &got, nullptr)) got = 0;
        file.resize(got);
        CloseHandle(h);
    }
    std::vector<std::string> names;
    auto at = [&](size_t offset, size_t size) { return offset + size <= file.size() ? file.data() + offset : nullptr; };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    if (!dos) return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(at(dos->e_lfanew, sizeof(IMAGE_NT_HEADERS64)));
    if (!nt) return names;
    const auto* sections = IMAGE_FIRST_SECTION(nt);
    auto offsetOf = [&](DWORD rva) -> size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            if (rva >= sections[i].VirtualAddress && rva < sections[i].VirtualAddress + sections[i].SizeOfRawData)
                return rva - sections[i].VirtualAddress + sections[i].PointerToRawData;
        return file.size();
    };
    const DWORD importRva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
    for (size_t d = offsetOf(importRva);; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(at(d, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (!desc || !desc->Name) break;
        const char* name = at(offsetOf(desc->Name), 1);
        if (name) names.emplace_back(name, strnlen(name, file.data() + file.size() - name));
    }
    return names;
}

struct Seen {
    ID3D11ShaderResourceView* view = nullptr;
    float aspect = 0;
    uint32_t width = 0, height = 0;
    uint8_t first[4] = {}, last[4] = {};  // RGBA of the first and the last pixel
};

class Ndi : public ::testing::Test {
protected:
    void SetUp() override {
        setup.Start(64, 64);
        ASSERT_EQ(setup.initResult, S_OK);
        rt::CaptureLog();
        SetNdiRuntimeFolder(ExeFolder() + L"\\ndi_standin");
    }
    void TearDown() override {
        ShutdownNdi();
        EXPECT_EQ(GetModuleHandleW(kNdiRuntimeFileName), nullptr) << "the runtime stays loaded";
        setup.Stop();
    }
    Seen Poll(const std::string& name) {
        Seen s;
        s.aspect = 16.0f / 9.0f;
        s.view = GetNdiTexture(name, setup.renderer->device.Get(), &s.aspect);
        if (s.view) {
            const rt::Image img = rt::ReadTexture(*setup.renderer, rt::TextureOf(s.view).Get());
            s.width = img.width;
            s.height = img.height;
            if (img.width) {
                std::memcpy(s.first, img.At(0, 0), 4);
                std::memcpy(s.last, img.At(img.width - 1, img.height - 1), 4);
            }
        }
        return s;
    }
    // One of the stand-in's counts (-1 when it is not loaded).
    static int Standin(const char* count) {
        HMODULE m = GetModuleHandleW(kNdiRuntimeFileName);
        auto fn = m ? reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(m, count))) : nullptr;
        return fn ? fn() : -1;
    }
    // Frames the stand-in handed out that were not given back.
    static int FramesOut() { return Standin("OstrelStandinFramesOut"); }
    static int Receivers() { return Standin("OstrelStandinReceivers"); }
    rt::RenderSetup setup;
};

TEST_F(Ndi, WithoutTheRuntimeNothingIsListedOrDrawnAndItIsSaidOnce) {
    SetNdiRuntimeFolder(ExeFolder() + L"\\sem_runtime_ndi");
    EXPECT_FALSE(IsNdiAvailable());
    EXPECT_TRUE(ListNdiSources().empty());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Poll("OSTREL (Azul)").view, nullptr);
    EXPECT_EQ(rt::CountLogged("NDI indisponivel"), 1);
    EXPECT_EQ(GetModuleHandleW(kNdiRuntimeFileName), nullptr);
}

// A DLL of the runtime's name in the working folder or on PATH is anyone's
// to plant there: it is never loaded. The runtime's own folder, named by its
// installer's variable, is; a relative one resolves against the working
// folder and is not.
TEST_F(Ndi, PlantedRuntimeInTheWorkingFolderOrOnPathIsNotLoaded) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring planted = std::wstring(temp) + L"ostrel_ndi_plant_" + std::to_wstring(GetCurrentProcessId());
    const std::wstring plantedDll = planted + L"\\" + kNdiRuntimeFileName;
    CreateDirectoryW(planted.c_str(), nullptr);
    ASSERT_TRUE(CopyFileW((ExeFolder() + L"\\ndi_standin\\" + kNdiRuntimeFileName).c_str(), plantedDll.c_str(), FALSE));
    // The working folder, PATH and the installer's variables as they were, whatever fails below.
    struct Restore {
        wchar_t cwd[MAX_PATH] = {};
        std::vector<wchar_t> path = std::vector<wchar_t>(32768);
        std::wstring plantedDll, planted;
        ~Restore() {
            ShutdownNdi();
            SetCurrentDirectoryW(cwd);
            SetEnvironmentVariableW(L"PATH", path.data());
            for (const wchar_t* v : {L"NDI_RUNTIME_DIR_V6", L"NDI_RUNTIME_DIR_V5"}) SetEnvironmentVariableW(v, nullptr);
            DeleteFileW(plantedDll.c_str());
            RemoveDirectoryW(planted.c_str());
        }
    } restore;
    restore.plantedDll = plantedDll;
    restore.planted = planted;
    GetCurrentDirectoryW(MAX_PATH, restore.cwd);
    GetEnvironmentVariableW(L"PATH", restore.path.data(), static_cast<DWORD>(restore.path.size()));
    ASSERT_TRUE(SetCurrentDirectoryW(planted.c_str()));
    SetEnvironmentVariableW(L"PATH", (planted + L";" + restore.path.data()).c_str());
    SetNdiRuntimeFolder(L"");

    EXPECT_FALSE(IsNdiAvailable()) << "the planted runtime was loaded";
    EXPECT_EQ(GetModuleHandleW(kNdiRuntimeFileName), nullptr);
    ShutdownNdi();
    SetEnvironmentVariableW(L"NDI_RUNTIME_DIR_V6", L".");
    EXPECT_FALSE(IsNdiAvailable()) << "a relative runtime folder was taken";
    ShutdownNdi();

    SetEnvironmentVariableW(L"NDI_RUNTIME_DIR_V5", (ExeFolder() + L"\\ndi_standin").c_str());
    ASSERT_TRUE(IsNdiAvailable());
    wchar_t loaded[MAX_PATH] = {};
    GetModuleFileNameW(GetModuleHandleW(kNdiRuntimeFileName), loaded, MAX_PATH);
    EXPECT_NE(std::wstring(loaded).find(L"\\ndi_standin\\"), std::wstring::npos);
    EXPECT_EQ(std::wstring(loaded).find(planted), std::wstring::npos);
}

// The program must start where the runtime is not installed: it is no load-time import.
TEST(NdiRuntime, TheProgramDoesNotImportTheRuntime) {
    const std::vector<std::string> imports = ImportedLibraries(ExeFolder() + L"\\OstrelDareda.exe");
    ASSERT_GT(imports.size(), 3u);
    EXPECT_NE(std::find(imports.begin(), imports.end(), "d3d11.dll"), imports.end());
    for (const std::string& name : imports) EXPECT_NE(_stricmp(name.c_str(), "Processing.NDI.Lib.x64.dll"), 0);
}

TEST_F(Ndi, SourcesAreListedAndOneNotYetFoundShowsOnceTheFinderHasIt) {
    ASSERT_TRUE(IsNdiAvailable());
    EXPECT_TRUE(rt::Logged("NDI disponivel"));
    EXPECT_EQ(Poll("OSTREL (Tardia)").view, nullptr);  // the finder's first look: not there yet
    const std::vector<std::string> expected = {"OSTREL (Azul)", "OSTREL (Verde)", "OSTREL (Torta)", "OSTREL (Enorme)",
                                               "OSTREL (Crescente)", "OSTREL (HD)"};
    EXPECT_EQ(ListNdiSources(), expected);
    const Seen late = Poll("OSTREL (Tardia)");
    ASSERT_NE(late.view, nullptr);
    EXPECT_EQ(late.width, 8u);
    EXPECT_EQ(late.first[0], 0xFF);
    EXPECT_EQ(ListNdiSources().size(), 7u);
    // No receiver for names the finder never had, however close.
    EXPECT_EQ(Poll("OSTREL (azul)").view, nullptr);
    EXPECT_EQ(Poll("").view, nullptr);
    float aspect = 1.0f;
    EXPECT_EQ(GetNdiTexture("OSTREL (Azul)", nullptr, &aspect), nullptr);
    EXPECT_EQ(aspect, 1.0f);
}

TEST_F(Ndi, FramesArriveInTheirColoursWithBgrxMadeOpaque) {
    struct Case {
        const char* name;
        uint32_t width, height;
        uint8_t rgba[4];
    } cases[] = {
        {"OSTREL (Azul)", 64, 32, {0xC0, 0x40, 0x20, 0x80}},   // BGRA keeps its alpha
        {"OSTREL (Verde)", 32, 16, {0x30, 0xC0, 0x10, 0xFF}},  // BGRX, padded rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int turn = 0; turn < 2; ++turn) {  // the receiver is made, then reused
            const Seen s = Poll(c.name);
            ASSERT_NE(s.view, nullptr);
            EXPECT_EQ(s.width, c.width);
            EXPECT_EQ(s.height, c.height);
            EXPECT_FLOAT_EQ(s.aspect, 2.0f);
            EXPECT_EQ(std::memcmp(s.first, c.rgba, 4), 0);
            EXPECT_EQ(std::memcmp(s.last, c.rgba, 4), 0);
        }
    }
    EXPECT_EQ(FramesOut(), 0);
}

TEST_F(Ndi, HostileFramesAreRefusedAndStillGivenBack) {
    struct Case {
        const char* name;
        const char* logged;
    } cases[] = {
        {"OSTREL (Torta)", "stride invalido"},
        {"OSTREL (Enorme)", "tamanho invalido"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int turn = 0; turn < 3; ++turn) {
            const Seen s = Poll(c.name);
            EXPECT_EQ(s.view, nullptr);
            EXPECT_FLOAT_EQ(s.aspect, 16.0f / 9.0f);
        }
        EXPECT_EQ(rt::CountLogged(c.logged), 1);
    }
    EXPECT_EQ(FramesOut(), 0);
}

TEST_F(Ndi, ResolutionChangeMakesTheTextureAgainAndTheAspectFollows) {
    const Seen small = Poll("OSTREL (Crescente)");
    ASSERT_NE(small.view, nullptr);
    EXPECT_EQ(small.width, 10u);
    EXPECT_FLOAT_EQ(small.aspect, 2.0f);
    Poll("OSTREL (Crescente)");
    const Seen wide = Poll("OSTREL (Crescente)");
    ASSERT_NE(wide.view, nullptr);
    EXPECT_EQ(wide.width, 20u);
    EXPECT_EQ(wide.height, 5u);
    EXPECT_FLOAT_EQ(wide.aspect, 4.0f);
    EXPECT_EQ(std::memcmp(wide.last, small.first, 4), 0);
}

// A receiver no channel shows any more is destroyed (it stops receiving)
// once its wait has passed, never while drawing is paused however long the
// pause, and its wait starts again when the pause ends; asked for again, it
// connects anew. The receivers plug themselves into the process's upkeep;
// a local one drives the clock here.
TEST_F(Ndi, ReceiverNobodyShowsIsDestroyedButKeptThroughAPause) {
    ASSERT_NE(Poll("OSTREL (Azul)").view, nullptr);
    const uint64_t used = GetTickCount64();
    const std::vector<SourceRetirer>& plugged = ProcessSourceUpkeep().kinds;
    EXPECT_NE(std::find(plugged.begin(), plugged.end(), &RetireIdleNdiReceivers), plugged.end());
    EXPECT_EQ(Receivers(), 1);
    EXPECT_EQ(GetNdiReceiverStats().receivers, 1);
    EXPECT_EQ(GetNdiReceiverStats().textureBytes, 64u * 32u * 4u);

    SourceUpkeep upkeep;
    PlugSourceKind(upkeep, &RetireIdleNdiReceivers);
    constexpr uint64_t W = kSourceRetireAfterMs;
    RunSourceUpkeep(upkeep, used + W - 100, false);
    RunSourceUpkeep(upkeep, used + 20 * W, true);  // a long calibration run
    EXPECT_EQ(Receivers(), 1);
    const uint64_t resumed = used + 20 * W + 20;
    RunSourceUpkeep(upkeep, resumed, false);
    RunSourceUpkeep(upkeep, resumed + W - 1, false);
    EXPECT_EQ(Receivers(), 1) << "let go before its whole wait after the pause";
    RunSourceUpkeep(upkeep, resumed + W, false);
    EXPECT_EQ(Receivers(), 0);
    EXPECT_EQ(GetNdiReceiverStats().receivers, 0);
    EXPECT_EQ(GetNdiReceiverStats().textureBytes, 0u);

    // Shown again: a receiver of its own from the first call on.
    const Seen again = Poll("OSTREL (Azul)");
    ASSERT_NE(again.view, nullptr);
    EXPECT_EQ(again.width, 64u);
    EXPECT_EQ(Receivers(), 1);
    EXPECT_EQ(Standin("OstrelStandinReceiversMade"), 2);
    EXPECT_EQ(FramesOut(), 0);
}

}  // namespace
