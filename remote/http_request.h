// The phone link's HTTP side without sockets: a request's bytes in, a reply's
// bytes out, the command queue between the server thread and the main
// thread, the published state, the pairing-code rules and the wrong-code
// budget. The Windows seam (server_win.cpp) only moves bytes and supplies
// the clock, the random words and the code file.
//
// Supported: one request per connection (the reply always closes it), the
// body read up to its Content-Length. Not supported: chunked bodies,
// keep-alive, pipelining (bytes after the first request are ignored).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

inline constexpr int kRemoteDefaultPort = 7423;
inline constexpr size_t kRemoteQueueLimit = 64;
// The header is what a phone browser sends (well under 2 KB); the body is one
// small JSON object. Anything beyond these is refused with 413.
inline constexpr size_t kMaxRequestHeaderBytes = 8192;
inline constexpr size_t kMaxRequestBodyBytes = 16384;
// A connection gets this long to deliver its request, so that a slow peer
// cannot hold the server. While the slots are crowded, one that has not sent
// a byte after the shorter first-byte wait is dropped, so that idle sockets
// cannot crowd the phone out; otherwise it gets the whole time, since on a
// busy Wi-Fi a phone's first segment may be lost and sent again a second
// later. After its reply a connection is kept only until the peer closes, at
// most kReplyCloseMs.
inline constexpr uint64_t kConnectionDeadlineMs = 2000;
inline constexpr uint64_t kFirstByteDeadlineMs = 500;
inline constexpr uint64_t kReplyCloseMs = 250;

// The connection watcher's slots: below Winsock's FD_SETSIZE of 64 with the
// listener. One address holds only a few of them, and from half full on the
// slots count as crowded.
inline constexpr size_t kMaxConnections = 48;
inline constexpr size_t kSlotsPerAddress = 4;
inline constexpr size_t kCrowdedConnections = kMaxConnections / 2;

enum class ConnectionDue {
    Wait,      // nothing is due yet
    Drop,      // silent past the first-byte wait: close without a reply
    TimedOut,  // a request begun but not finished in time: 408, then close
    Close,     // replied, and the peer has had its moment to close first
};
// What a connection's age (since its accept, or since its reply once
// replied) asks for; crowded: the slots are crowded (kCrowdedConnections).
ConnectionDue ConnectionDeadline(bool replied, bool anyBytes, uint64_t ageMs, bool crowded);

// One open connection as the slot rules see it.
struct ConnectionSlot {
    std::string client;
    bool known = false;  // its address gave the right code
    bool replied = false;
    bool anyBytes = false;
    uint64_t acceptedMs = 0;
};
// What a newcomer from client (known: its address gave the right code)
// does to the open connections: admit it as it is, admit it once the
// connection at evict is closed, or refuse it. A stranger never pushes out a
// connection of a known address; an address at its kSlotsPerAddress makes
// room from its own; a full watcher first closes a replied connection, then
// a silent one, then the oldest unfinished request of the address holding
// the most.
struct SlotChoice {
    bool admit = true;
    size_t evict = SIZE_MAX;  // SIZE_MAX: nothing to close
};
SlotChoice ChooseSlot(const std::vector<ConnectionSlot>& open, const std::string& client, bool known);
inline constexpr uint64_t kPairingCodeReuseMinutes = 30;

// One phone command, filled from the JSON body of a "/cmd" request.
struct RemoteCommand {
    std::string name;    // "acao"
    int32_t index = 0;   // "i"
    float x = 0.0f;      // "x"
    float y = 0.0f;      // "y"
    float curve = 0.0f;  // "v"
    bool coarse = false; // "grosso", true only for exactly "true"
    // False when a number was given that its field cannot hold (an index
    // past 32 bits, a float past its range): such a command is refused
    // rather than run with a 0 in its place.
    bool numbersFit = true;
};

// A flat field reader: the text after "key": up to the first ',', '}' or '"'.
// Blanks and quotes after the colon are skipped; nothing else of JSON is known.
std::string ExtractJsonField(const std::string& body, const std::string& key);
// Replaces every occurrence of from, continuing after each inserted text.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);
RemoteCommand ParseRemoteCommand(const std::string& body);
// Every number fits its field and x, y and the curve are finite. The text
// reader takes "nan" and "inf" as numbers; such a command is refused before
// it reaches the point lists.
bool RemoteCommandNumbersFinite(const RemoteCommand& cmd);

// ---------------------------------------------------------------------------
// Reading a request from the bytes of one connection, in as many chunks as
// they arrive.
enum class RequestReadState {
    NeedMore,   // header or body still incomplete
    Complete,   // header and body are all there
    TooLarge,   // header or body past its cap: 413
    Malformed,  // a Content-Length that is not a number, or a body cut short: 400
    Empty,      // the peer closed without sending anything: no reply
};

class HttpRequestReader {
public:
    // Appends the bytes of one receive. Once the state is not NeedMore,
    // further bytes are ignored.
    RequestReadState Feed(const char* data, size_t size);
    // The peer closed its side: what arrived is all there is.
    RequestReadState Finish();
    RequestReadState State() const { return state_; }
    bool AnyBytes() const { return !bytes_.empty(); }
    // The header and exactly the body (valid once Complete).
    const std::string& Bytes() const { return bytes_; }

private:
    RequestReadState Check();

    std::string bytes_;
    size_t headerEnd_ = std::string::npos;  // offset of the body
    size_t bodyLength_ = 0;
    bool lengthGiven_ = false;
    RequestReadState state_ = RequestReadState::NeedMore;
};

struct HttpRequest {
    bool post = false;
    std::string target;  // "/" when the request line lacks either blank
    std::string route;   // the target up to its first '?'
    std::string query;   // the text after that '?'
    std::string body;    // the text after the first "\r\n\r\n"
};

HttpRequest ParseHttpRequest(const std::string& bytes);
// The value of the first "c=" anywhere in the query, up to the next '&'.
// found is false when the query holds no "c=".
std::string PairingCodeOfQuery(const std::string& query, bool* found = nullptr);

struct HttpReply {
    std::string status;       // "200 OK"
    std::string contentType;  // "text/plain"
    std::string body;
    bool noStore = false;
};

std::string BuildHttpHeader(const std::string& status, const std::string& contentType, size_t bodyLength,
                            bool noStore);
// Header and body, as sent on the connection.
std::string SerializeHttpReply(const HttpReply& reply);
// The replies for requests that never reached the routes.
HttpReply RequestTooLargeReply();
HttpReply BadRequestReply();
HttpReply RequestTimeoutReply();

// ---------------------------------------------------------------------------
// The wrong-code budget. A guesser that tries codes from one address is held
// off after a few misses; many addresses together are held off by the total.
// An address that gave the right code in this run is held by its own budget
// alone, and so is one that has never sent a wrong code, so that strangers
// spending the total can lock out neither the paired phone nor a phone that
// scans the code for the first time: during a total lock every address gets
// at most its one first try. Each total lock that follows another within the
// window lasts twice as long, up to kMaxTotalLockDoublings doublings; misses
// during a lock neither lengthen nor shorten it.
struct PairingBudget {
    int perClient = 5;
    int total = 20;
    uint64_t windowMs = 10 * 60 * 1000;  // misses older than this are forgotten
    uint64_t lockMs = 60 * 1000;         // how long 429 answers after the budget
};
inline constexpr int kMaxTotalLockDoublings = 3;
// How many addresses that sent a wrong code are remembered; past that, every
// other address counts as one of them.
inline constexpr size_t kMaxGuessers = 1024;

class PairingGuard {
public:
    explicit PairingGuard(PairingBudget budget = {}) : budget_(budget) {}
    // True while this address, or everyone, is held off.
    bool Locked(const std::string& client, uint64_t now) const;
    void RecordFailure(const std::string& client, uint64_t now);
    // The address knows the code: its misses are forgotten and the total no
    // longer holds it (until Reset).
    void RecordSuccess(const std::string& client);
    // The address gave the right code in this run.
    bool Known(const std::string& client) const { return known_.count(client) > 0; }
    void Reset();

private:
    struct Count {
        int misses = 0;
        uint64_t firstMiss = 0;
        uint64_t lockedUntil = 0;
    };
    static bool Hold(Count& c, int budget, const PairingBudget& b, uint64_t now, uint64_t lockMs);
    static void ForgetOld(Count& c, const PairingBudget& b, uint64_t now);
    void HoldTotal(uint64_t now);

    PairingBudget budget_;
    std::map<std::string, Count> clients_;
    std::set<std::string> known_;    // addresses that gave the right code
    std::set<std::string> guessed_;  // addresses that sent a wrong code
    Count total_;
    int totalLocks_ = 0;  // total locks in a row, each within the window of the last one's end
};

// Equal texts, in a time that depends only on the expected text's length.
bool CodesMatch(const std::string& given, const std::string& expected);

// ---------------------------------------------------------------------------
// The three files of the web app, with the placeholders "__ZQPG__" (page) and
// "__ZQV__" (worker) that the server fills with the build stamp.
struct RemoteWebFiles {
    std::string page;
    std::string manifest;
    std::string serviceWorker;
};
// The phone web app's own files (remote/web_app.*).
RemoteWebFiles WebAppFiles();

// The build date and time as the compiler writes them: "Dec 26 2026 12:00:00".
const char* RemoteBuildStamp();

using RemoteCommandHandler = std::function<void(const RemoteCommand&)>;
using RemoteStateProvider = std::function<std::string()>;

// Everything the server thread and the main thread share. One of these is
// the process's (g_remote); tests make their own.
struct RemoteHub {
    // Guards the queue, the published state and the web files, each held only
    // for a copy or a swap.
    std::mutex queueMutex;
    std::deque<RemoteCommand> queue;
    std::string publishedState;
    RemoteWebFiles webFiles = WebAppFiles();

    // Main thread only.
    RemoteCommandHandler commandHandler;
    RemoteStateProvider stateProvider;

    std::mutex cameraMutex;
    std::string cameraJpeg;
    uint64_t cameraTick = 0;

    std::atomic<uint64_t> lastContact{0};
    std::atomic<uint64_t> lastCameraRequest{0};

    // Server thread only (a restart joins the old thread before the new one).
    PairingGuard guard;
};

extern RemoteHub g_remote;

enum class QueueOutcome { Queued, NoName, BadNumber, Full };
QueueOutcome QueueRemoteCommand(RemoteHub& hub, const RemoteCommand& cmd);

// Who asks, with which code, and when.
struct RemoteRequestContext {
    std::string pairingCode;
    std::string clientAddress;
    uint64_t nowMs = 0;
    // The code of the server's run before a restart: the phone that had it
    // is not guessing when it asks with it once more, so it is refused
    // without counting as a miss.
    std::string previousCode;
};

// One request through the public and the coded routes.
HttpReply HandleRemoteRequest(RemoteHub& hub, const HttpRequest& request, const RemoteRequestContext& context);
// The whole reply to a finished reader (Complete, TooLarge or Malformed).
std::string ReplyToReader(RemoteHub& hub, const HttpRequestReader& reader, const RemoteRequestContext& context);

void SetRemoteHandlers(RemoteCommandHandler commandHandler, RemoteStateProvider stateProvider);
// Main thread, first in every panel frame: runs the waiting commands in
// arrival order, then publishes the new state document.
void DrainRemoteCommands();
void DrainRemoteCommands(RemoteHub& hub);
void StoreCameraJpeg(RemoteHub& hub, std::string bytes, uint64_t nowMs);
// last above 0 and now - last below windowMs.
bool SeenWithin(uint64_t last, uint64_t now, uint64_t windowMs);

// ---------------------------------------------------------------------------
// The pairing code and its file "remote-code.txt".

// The code kept in the file when it may be used again: the file is between 0
// and 30 minutes old (times in 100-nanosecond units of the system clock) and
// its first line is six decimal digits. Empty when a new code is due.
std::string ReusablePairingCode(bool readable, const std::string& content, int64_t nowFileTime,
                                int64_t lastWriteFileTime);
// Maps one random 32-bit word uniformly to 100000..999999, refusing the few
// words that would bias it (the caller draws again).
bool PairingCodeFromRandom(uint32_t word, std::string& code);

// The port a start asks for: a port above 0 as given, otherwise 7423.
int RemotePortFor(int requested);
// The port the environment's OSTREL_REMOTE_PORT names (a whole decimal number
// from 1 to 65535), else fallback: the tests of the real program give it a
// free port of their own, so that they pass beside a running copy.
int RemotePortSetting(const char* text, int fallback);
// "http://%s:%d/#code=%s", as the pairing dialog shows it.
std::string FormatRemoteUrl(const std::string& address, int port, const std::string& code);
// An adapter's unicast address that a phone may reach: not empty, not link-local.
bool IsUsableLanAddress(const std::string& dotted);

// The adapter list's buffer. The system says how big the list is when the
// buffer was too small (VPN, virtual switches and container networks make it
// long), so the call is made again with that size, a bounded number of times.
inline constexpr uint32_t kAdapterListFirstBytes = 15000;
inline constexpr int kAdapterListAttempts = 4;
inline constexpr uint32_t kAdapterListMaxBytes = 4u << 20;
inline constexpr uint32_t kStatusOk = 0;              // NO_ERROR
inline constexpr uint32_t kStatusBufferOverflow = 111;  // ERROR_BUFFER_OVERFLOW
// call fills the buffer of the given size and returns a status; on
// kStatusBufferOverflow it sets size to what it needs. True when a call
// succeeded; buffer then holds the list.
using AdapterListCall = std::function<uint32_t(unsigned char* buffer, uint32_t& size)>;
bool FillAdapterList(const AdapterListCall& call, std::vector<unsigned char>& buffer);

// The pairing dialog's adapter list is taken off the frame loop: a listing
// starts when the dialog opens (its first frame after kAdapterListOpenGapMs
// without one) and then every kAdapterListRefreshMs while it stays open,
// never while one is still under way.
inline constexpr uint64_t kAdapterListRefreshMs = 3000;
inline constexpr uint64_t kAdapterListOpenGapMs = 1000;
struct AdapterListSchedule {
    uint64_t lastFrameMs = 0;  // the dialog's last frame, 0: never drawn
    uint64_t lastListMs = 0;   // the start of the last listing
};
// Called in each frame of the dialog; true when a listing is to start now.
bool AdapterListDue(AdapterListSchedule& schedule, uint64_t nowMs, bool listing);
