// A stand-in for the sibling program: publishes solid frames through the
// mapping "Local\TaviroQuadro" guarded by the mutex "Local\TaviroQuadroMx".
//
//   sibling_writer.exe [--ready EVENT] [--interval MS] [--life MS] PHASE [PHASE...]
//   PHASE = WxH:RRGGBB:FRAMES[:OPTION]...
//
// Each phase writes FRAMES new frames (0: until killed) of a solid colour at
// W x H, one every MS milliseconds (20 by default; 16 gives about 60 a
// second), each under the mutex.
// Options of a phase:
//   gap=MS      afterwards close the mapping and the mutex (the writer is
//               gone) and start the next phase MS later, as a fresh start
//   claim=WxH   the header announces this size; the pixels stay W x H
//   magic=XXXX  four other bytes in place of "TRF1"
//   inactive    the active flag stays 0
//   die         after the phase, take the mutex, publish one more frame and
//               end without releasing it (the mutex is abandoned)
//   hold        after the phase, keep its last frame (the same sequence) and
//               renew the tick until killed
// Sets EVENT once the first frame is published. Exit code: 0, or 3 when a
// frame was dropped because the mutex could not be had within a second, 2 for
// bad arguments, 4 when no mapping could be made. Ends by itself after 60 s
// (or the --life given).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "capture/sibling_frame.h"
#include "capture/sibling_frame_win.h"

namespace {

struct Phase {
    uint32_t width = 0, height = 0;
    uint32_t rgb = 0;
    uint32_t frames = 0;
    int32_t gapMs = -1;  // -1: no gap, the next phase goes on with the same mapping when it fits
    uint32_t claimW = 0, claimH = 0;
    uint32_t magic = kTaviroMagic;
    bool active = true;
    bool die = false;
    bool hold = false;
};

bool ParseSize(const std::string& s, uint32_t& w, uint32_t& h) {
    return std::sscanf(s.c_str(), "%ux%u", &w, &h) == 2;
}

bool ParsePhase(const std::string& text, Phase& p) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() < 3 || !ParseSize(parts[0], p.width, p.height)) return false;
    p.rgb = static_cast<uint32_t>(std::strtoul(parts[1].c_str(), nullptr, 16));
    p.frames = static_cast<uint32_t>(std::strtoul(parts[2].c_str(), nullptr, 10));
    p.claimW = p.width;
    p.claimH = p.height;
    for (size_t i = 3; i < parts.size(); ++i) {
        const std::string& o = parts[i];
        if (o.rfind("gap=", 0) == 0) {
            p.gapMs = std::atoi(o.c_str() + 4);
        } else if (o.rfind("claim=", 0) == 0) {
            if (!ParseSize(o.substr(6), p.claimW, p.claimH)) return false;
        } else if (o.rfind("magic=", 0) == 0 && o.size() == 10) {
            std::memcpy(&p.magic, o.data() + 6, 4);
        } else if (o == "inactive") {
            p.active = false;
        } else if (o == "die") {
            p.die = true;
        } else if (o == "hold") {
            p.hold = true;
        } else {
            return false;
        }
    }
    return p.width > 0 && p.height > 0;
}

struct Writer {
    HANDLE mapping = nullptr;
    uint8_t* view = nullptr;
    uint64_t viewBytes = 0;
    HANDLE mutex = nullptr;
    uint32_t sequence = 0;
    bool dropped = false;

    void Close() {
        if (view) UnmapViewOfFile(view);
        if (mapping) CloseHandle(mapping);
        if (mutex) CloseHandle(mutex);
        view = nullptr;
        mapping = mutex = nullptr;
        viewBytes = 0;
    }

    // A mapping of at least `bytes`. A reader may still hold the mapping of
    // an earlier start, smaller than this one needs: then wait until it lets
    // go (it does once our tick is stale) and make a fresh one.
    bool Open(uint64_t bytes, ULONGLONG deadline) {
        if (view && viewBytes >= bytes) return true;
        Close();
        while (GetTickCount64() < deadline) {
            mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(bytes >> 32),
                                         static_cast<DWORD>(bytes), kTaviroMappingName);
            if (mapping) view = static_cast<uint8_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
            MEMORY_BASIC_INFORMATION info{};
            if (view && VirtualQuery(view, &info, sizeof info) == sizeof info && info.RegionSize >= bytes) {
                viewBytes = info.RegionSize;
                mutex = CreateMutexW(nullptr, FALSE, kTaviroMutexName);
                return mutex != nullptr;
            }
            Close();
            Sleep(100);
        }
        return false;
    }

    bool Lock() {
        const DWORD r = WaitForSingleObject(mutex, 1000);
        return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    }

    void Fill(const Phase& p) {
        const uint8_t px[4] = {static_cast<uint8_t>(p.rgb), static_cast<uint8_t>(p.rgb >> 8),
                               static_cast<uint8_t>(p.rgb >> 16), 255};
        uint8_t* out = view + kTaviroHeaderBytes;
        const size_t row = static_cast<size_t>(p.width) * 4;
        for (size_t x = 0; x < row; x += 4) std::memcpy(out + x, px, 4);
        for (uint32_t y = 1; y < p.height; ++y) std::memcpy(out + y * row, out, row);
    }

    void Header(const Phase& p) {
        TaviroHeader h;
        h.magic = p.magic;
        h.width = p.claimW;
        h.height = p.claimH;
        h.sequence = sequence;
        h.active = p.active ? 1 : 0;
        h.tick = static_cast<uint32_t>(GetTickCount64());
        WriteTaviroHeader(view, h);
    }

    // One new frame under the mutex; false when the mutex could not be had.
    bool Publish(const Phase& p, bool release = true) {
        if (!Lock()) {
            dropped = true;
            return false;
        }
        ++sequence;
        Fill(p);
        Header(p);
        if (release) ReleaseMutex(mutex);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string readyEvent;
    DWORD interval = 20;
    ULONGLONG life = 60000;
    std::vector<Phase> phases;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ready" && i + 1 < argc) {
            readyEvent = argv[++i];
        } else if (a == "--interval" && i + 1 < argc) {
            interval = static_cast<DWORD>(std::atoi(argv[++i]));
        } else if (a == "--life" && i + 1 < argc) {
            life = std::strtoull(argv[++i], nullptr, 10);
        } else {
            Phase p;
            if (!ParsePhase(a, p)) return 2;
            phases.push_back(p);
        }
    }
    if (phases.empty()) return 2;

    const ULONGLONG deadline = GetTickCount64() + life;
    Writer w;
    bool signalled = false;
    for (const Phase& p : phases) {
        if (!w.Open(kTaviroHeaderBytes + static_cast<uint64_t>(p.width) * p.height * 4, deadline)) return 4;
        // Frames on a fixed schedule, whatever one takes to write.
        ULONGLONG due = GetTickCount64();
        for (uint32_t n = 0; (p.frames == 0 || n < p.frames) && GetTickCount64() < deadline; ++n) {
            if (w.Publish(p) && !signalled && !readyEvent.empty()) {
                if (HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyEvent.c_str())) {
                    SetEvent(e);
                    CloseHandle(e);
                }
                signalled = true;
            }
            due += interval;
            const ULONGLONG now = GetTickCount64();
            if (due > now) Sleep(static_cast<DWORD>(due - now));
            else due = now;
        }
        while (p.hold && GetTickCount64() < deadline) {
            if (w.Lock()) {
                w.Header(p);
                ReleaseMutex(w.mutex);
            }
            Sleep(interval);
        }
        if (p.die) {
            w.Publish(p, false);
            ExitProcess(w.dropped ? 3 : 0);  // still owning the mutex
        }
        if (p.gapMs >= 0) {
            w.Close();
            w.sequence = 0;  // a fresh start counts from the beginning
            Sleep(static_cast<DWORD>(p.gapMs));
        }
    }
    w.Close();
    return w.dropped ? 3 : 0;
}
