#include "remote/http_request.h"

#include "remote/web_app.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

RemoteHub g_remote;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return i == a.size() && !b[i];
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

// Decimal text to integer as the phone sends it: the leading number, 0 when
// there is none; fits turns false when there is one that int32 cannot hold.
int32_t ToInt32(const std::string& text, bool& fits) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    int32_t v = 0;
    const auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range) fits = false;
    return r.ec == std::errc{} ? v : 0;
}

// Text to floating point without the locale's decimal separator, read as a
// double so that a number past float's range is told from a tiny one (which
// becomes 0 or a subnormal); fits turns false for the former.
float ToFloat(const std::string& text, bool& fits) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    double v = 0.0;
    const auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc::result_out_of_range ||
        (r.ec == std::errc{} && std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())) {
        fits = false;
        return 0.0f;
    }
    return r.ec == std::errc{} ? static_cast<float>(v) : 0.0f;
}

HttpReply Reply(const char* status, const char* type, std::string body, bool noStore) {
    HttpReply r;
    r.status = status;
    r.contentType = type;
    r.body = std::move(body);
    r.noStore = noStore;
    return r;
}

// The Content-Length of a header block (without its final blank line).
// 0 none given, 1 given, -1 not a number, -2 past the cap.
int ContentLengthOf(const std::string& header, size_t& length) {
    size_t pos = header.find("\r\n");
    while (pos != std::string::npos) {
        const size_t start = pos + 2;
        size_t end = header.find("\r\n", start);
        const std::string line = header.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && EqualsNoCase(Trim(line.substr(0, colon)), "content-length")) {
            const std::string value = Trim(line.substr(colon + 1));
            if (value.empty() || !std::all_of(value.begin(), value.end(), IsDigit)) return -1;
            if (value.size() > 9) return -2;
            length = static_cast<size_t>(std::stoul(value));
            return length > kMaxRequestBodyBytes ? -2 : 1;
        }
        pos = end;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string ExtractJsonField(const std::string& body, const std::string& key) {
    const std::string quoted = "\"" + key + "\"";
    const size_t at = body.find(quoted);
    if (at == std::string::npos) return {};
    const size_t colon = body.find(':', at + quoted.size());
    if (colon == std::string::npos) return {};
    size_t b = colon + 1;
    while (b < body.size() && (body[b] == ' ' || body[b] == '\t' || body[b] == '"')) ++b;
    const size_t e = body.find_first_of(",}\"", b);
    return body.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

RemoteCommand ParseRemoteCommand(const std::string& body) {
    RemoteCommand c;
    c.name = ExtractJsonField(body, "acao");
    c.index = ToInt32(ExtractJsonField(body, "i"), c.numbersFit);
    c.x = ToFloat(ExtractJsonField(body, "x"), c.numbersFit);
    c.y = ToFloat(ExtractJsonField(body, "y"), c.numbersFit);
    c.curve = ToFloat(ExtractJsonField(body, "v"), c.numbersFit);
    c.coarse = ExtractJsonField(body, "grosso") == "true";
    return c;
}

bool RemoteCommandNumbersFinite(const RemoteCommand& cmd) {
    return cmd.numbersFit && std::isfinite(cmd.x) && std::isfinite(cmd.y) && std::isfinite(cmd.curve);
}

// ---------------------------------------------------------------------------

RequestReadState HttpRequestReader::Feed(const char* data, size_t size) {
    if (state_ != RequestReadState::NeedMore || size == 0) return state_;
    if (headerEnd_ == std::string::npos) {
        bytes_.append(data, size);
    } else {
        const size_t want = headerEnd_ + bodyLength_ - bytes_.size();
        bytes_.append(data, std::min(size, want));
    }
    return state_ = Check();
}

RequestReadState HttpRequestReader::Finish() {
    if (state_ != RequestReadState::NeedMore) return state_;
    if (bytes_.empty()) return state_ = RequestReadState::Empty;
    // A peer that closes before the blank line has said all it will: the
    // bytes are the request line and header, without a body.
    if (headerEnd_ == std::string::npos) return state_ = RequestReadState::Complete;
    return state_ = RequestReadState::Malformed;
}

RequestReadState HttpRequestReader::Check() {
    if (headerEnd_ == std::string::npos) {
        const size_t end = bytes_.find("\r\n\r\n");
        if (end == std::string::npos)
            return bytes_.size() > kMaxRequestHeaderBytes ? RequestReadState::TooLarge : RequestReadState::NeedMore;
        headerEnd_ = end + 4;
        if (headerEnd_ > kMaxRequestHeaderBytes) return RequestReadState::TooLarge;
        const int given = ContentLengthOf(bytes_.substr(0, end), bodyLength_);
        if (given == -1) return RequestReadState::Malformed;
        if (given == -2) return RequestReadState::TooLarge;
        lengthGiven_ = given == 1;
        if (!lengthGiven_) {
            // Without a length the body is what came with the header.
            bodyLength_ = bytes_.size() - headerEnd_;
            if (bodyLength_ > kMaxRequestBodyBytes) return RequestReadState::TooLarge;
        }
    }
    if (bytes_.size() - headerEnd_ < bodyLength_) return RequestReadState::NeedMore;
    bytes_.resize(headerEnd_ + bodyLength_);
    return RequestReadState::Complete;
}

HttpRequest ParseHttpRequest(const std::string& bytes) {
    HttpRequest r;
    const std::string line = bytes.substr(0, bytes.find('\r'));
    r.post = line.rfind("POST", 0) == 0;
    const size_t b1 = line.find(' ');
    const size_t b2 = b1 == std::string::npos ? std::string::npos : line.find(' ', b1 + 1);
    r.target = (b1 == std::string::npos || b2 == std::string::npos) ? "/" : line.substr(b1 + 1, b2 - b1 - 1);
    const size_t q = r.target.find('?');
    r.route = r.target.substr(0, q);
    r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
    const size_t hb = bytes.find("\r\n\r\n");
    if (hb != std::string::npos) r.body = bytes.substr(hb + 4);
    return r;
}

std::string PairingCodeOfQuery(const std::string& query, bool* found) {
    const size_t at = query.find("c=");
    if (found) *found = at != std::string::npos;
    if (at == std::string::npos) return {};
    const size_t b = at + 2;
    const size_t e = query.find('&', b);
    return query.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

std::string BuildHttpHeader(const std::string& status, const std::string& contentType, size_t bodyLength,
                            bool noStore) {
    std::string h = "HTTP/1.1 " + status;
    h += "\r\nContent-Type: " + contentType;
    h += "\r\nContent-Length: " + std::to_string(bodyLength);
    h += "\r\nConnection: close\r\n";
    h += "Access-Control-Allow-Origin: *\r\n";
    if (noStore) h += "Cache-Control: no-store\r\n";
    h += "\r\n";
    return h;
}

std::string SerializeHttpReply(const HttpReply& reply) {
    return BuildHttpHeader(reply.status, reply.contentType, reply.body.size(), reply.noStore) + reply.body;
}

HttpReply RequestTooLargeReply() { return Reply("413 Payload Too Large", "text/plain", "muito grande", true); }
HttpReply BadRequestReply() { return Reply("400 Bad Request", "text/plain", "pedido invalido", true); }
HttpReply RequestTimeoutReply() { return Reply("408 Request Timeout", "text/plain", "tempo esgotado", true); }

ConnectionDue ConnectionDeadline(bool replied, bool anyBytes, uint64_t ageMs, bool crowded) {
    if (replied) return ageMs >= kReplyCloseMs ? ConnectionDue::Close : ConnectionDue::Wait;
    if (!anyBytes) {
        const uint64_t limit = crowded ? kFirstByteDeadlineMs : kConnectionDeadlineMs;
        return ageMs >= limit ? ConnectionDue::Drop : ConnectionDue::Wait;
    }
    return ageMs >= kConnectionDeadlineMs ? ConnectionDue::TimedOut : ConnectionDue::Wait;
}

namespace {

// The oldest of the open connections that pass, or SIZE_MAX.
template <typename Pass>
size_t OldestWhere(const std::vector<ConnectionSlot>& open, Pass pass) {
    size_t best = SIZE_MAX;
    for (size_t i = 0; i < open.size(); ++i)
        if (pass(open[i]) && (best == SIZE_MAX || open[i].acceptedMs < open[best].acceptedMs)) best = i;
    return best;
}

}  // namespace

SlotChoice ChooseSlot(const std::vector<ConnectionSlot>& open, const std::string& client, bool known) {
    // Replied connections only wait for the peer to close: they do not count
    // against an address's share, and are the first to make room.
    size_t own = 0;
    for (const ConnectionSlot& c : open)
        if (c.client == client && !c.replied) ++own;
    if (own >= kSlotsPerAddress) {
        size_t evict = OldestWhere(open, [&](const ConnectionSlot& c) { return c.client == client && !c.anyBytes && !c.replied; });
        if (evict == SIZE_MAX) evict = OldestWhere(open, [&](const ConnectionSlot& c) { return c.client == client && !c.replied; });
        return {true, evict};
    }
    if (open.size() < kMaxConnections) return {};

    // A known newcomer takes a stranger's slot where there is one, else
    // another known address's; a stranger takes only a stranger's.
    bool amongKnown = false;
    if (known && std::none_of(open.begin(), open.end(), [](const ConnectionSlot& c) { return !c.known; }))
        amongKnown = true;
    const auto candidate = [&](const ConnectionSlot& c) { return c.known == amongKnown; };
    size_t evict = OldestWhere(open, [&](const ConnectionSlot& c) { return candidate(c) && c.replied; });
    if (evict == SIZE_MAX) evict = OldestWhere(open, [&](const ConnectionSlot& c) { return candidate(c) && !c.anyBytes; });
    if (evict == SIZE_MAX) {
        std::map<std::string, size_t> held;
        std::string most;
        for (const ConnectionSlot& c : open)
            if (candidate(c) && ++held[c.client] > held[most]) most = c.client;
        if (!most.empty()) evict = OldestWhere(open, [&](const ConnectionSlot& c) { return candidate(c) && c.client == most; });
    }
    if (evict == SIZE_MAX) return {false, SIZE_MAX};
    return {true, evict};
}

// ---------------------------------------------------------------------------

void PairingGuard::ForgetOld(Count& c, const PairingBudget& b, uint64_t now) {
    if (c.misses > 0 && now - c.firstMiss >= b.windowMs) c.misses = 0;
}

bool PairingGuard::Hold(Count& c, int budget, const PairingBudget& b, uint64_t now, uint64_t lockMs) {
    ForgetOld(c, b, now);
    if (c.misses == 0) c.firstMiss = now;
    if (++c.misses < budget) return false;
    c.misses = 0;
    c.lockedUntil = now + lockMs;
    return true;
}

void PairingGuard::HoldTotal(uint64_t now) {
    // A miss during the lock comes from an address on its first try: it is
    // bounded by the number of addresses, and must not restart the doubling.
    if (total_.lockedUntil > now) return;
    const uint64_t lastEnd = total_.lockedUntil;
    const bool again = totalLocks_ > 0 && now >= lastEnd && now - lastEnd < budget_.windowMs;
    const int doublings = again ? std::min(totalLocks_, kMaxTotalLockDoublings) : 0;
    if (Hold(total_, budget_.total, budget_, now, budget_.lockMs << doublings)) totalLocks_ = again ? totalLocks_ + 1 : 1;
}

bool PairingGuard::Locked(const std::string& client, uint64_t now) const {
    if (total_.lockedUntil > now && !known_.count(client) && (guessed_.count(client) || guessed_.size() >= kMaxGuessers))
        return true;
    const auto it = clients_.find(client);
    return it != clients_.end() && it->second.lockedUntil > now;
}

void PairingGuard::RecordFailure(const std::string& client, uint64_t now) {
    // A bounded table: addresses with nothing to remember go first; when it is
    // still full, a new address is held by the total alone.
    constexpr size_t kMaxClients = 256;
    if (clients_.size() >= kMaxClients && !clients_.count(client)) {
        for (auto it = clients_.begin(); it != clients_.end();) {
            ForgetOld(it->second, budget_, now);
            it = (it->second.misses == 0 && it->second.lockedUntil <= now) ? clients_.erase(it) : std::next(it);
        }
    }
    if (clients_.size() < kMaxClients || clients_.count(client))
        Hold(clients_[client], budget_.perClient, budget_, now, budget_.lockMs);
    if (!known_.count(client)) {
        // Once the table of guessers is full, every address not in it counts
        // as one (the total holds them all again).
        if (guessed_.size() < kMaxGuessers) guessed_.insert(client);
        HoldTotal(now);
    }
}

void PairingGuard::RecordSuccess(const std::string& client) {
    clients_.erase(client);
    // Bounded like the miss table; the few phones of one run fit many times.
    constexpr size_t kMaxKnown = 64;
    if (known_.size() < kMaxKnown) known_.insert(client);
}

void PairingGuard::Reset() {
    clients_.clear();
    known_.clear();
    guessed_.clear();
    total_ = Count{};
    totalLocks_ = 0;
}

bool CodesMatch(const std::string& given, const std::string& expected) {
    if (expected.empty()) return false;
    unsigned diff = given.size() == expected.size() ? 0u : 1u;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        diff |= g ^ static_cast<unsigned char>(expected[i]);
    }
    return diff == 0;
}

// ---------------------------------------------------------------------------

RemoteWebFiles WebAppFiles() {
    RemoteWebFiles f;
    f.page = std::string(WebAppPage());
    f.manifest = std::string(WebAppManifest());
    f.serviceWorker = std::string(WebAppServiceWorker());
    return f;
}

const char* RemoteBuildStamp() {
    static const char stamp[] = __DATE__ " " __TIME__;
    return stamp;
}

QueueOutcome QueueRemoteCommand(RemoteHub& hub, const RemoteCommand& cmd) {
    if (cmd.name.empty()) return QueueOutcome::NoName;
    if (!RemoteCommandNumbersFinite(cmd)) return QueueOutcome::BadNumber;
    std::lock_guard<std::mutex> lock(hub.queueMutex);
    if (hub.queue.size() >= kRemoteQueueLimit) return QueueOutcome::Full;
    hub.queue.push_back(cmd);
    return QueueOutcome::Queued;
}

namespace {

HttpReply PublicFile(RemoteHub& hub, const std::string& route, bool& found) {
    found = true;
    std::string text;
    if (route == "/") {
        {
            std::lock_guard<std::mutex> lock(hub.queueMutex);
            text = hub.webFiles.page;
        }
        return Reply("200 OK", "text/html; charset=utf-8", ReplaceAll(std::move(text), "__ZQPG__", RemoteBuildStamp()),
                     true);
    }
    if (route == "/manifest.webmanifest") {
        std::lock_guard<std::mutex> lock(hub.queueMutex);
        return Reply("200 OK", "application/manifest+json", hub.webFiles.manifest, false);
    }
    if (route == "/sw.js") {
        {
            std::lock_guard<std::mutex> lock(hub.queueMutex);
            text = hub.webFiles.serviceWorker;
        }
        return Reply("200 OK", "application/javascript", ReplaceAll(std::move(text), "__ZQV__", RemoteBuildStamp()),
                     true);
    }
    found = false;
    return {};
}

HttpReply CameraPicture(RemoteHub& hub, uint64_t now) {
    hub.lastCameraRequest = now;
    std::string picture;
    uint64_t tick = 0;
    {
        std::lock_guard<std::mutex> lock(hub.cameraMutex);
        picture = hub.cameraJpeg;
        tick = hub.cameraTick;
    }
    if (!picture.empty() && tick <= now && now - tick <= 2999)
        return Reply("200 OK", "image/jpeg", std::move(picture), true);
    return Reply("503 Service Unavailable", "text/plain", "semcam", true);
}

HttpReply Command(RemoteHub& hub, const HttpRequest& request) {
    switch (QueueRemoteCommand(hub, ParseRemoteCommand(request.body))) {
        case QueueOutcome::Queued:
            return Reply("200 OK", "application/json", "{\"ok\":1}", true);
        case QueueOutcome::NoName:
            return Reply("400 Bad Request", "application/json", "{\"ok\":0,\"erro\":\"sem acao\"}", true);
        case QueueOutcome::BadNumber:
            return Reply("400 Bad Request", "application/json", "{\"ok\":0,\"erro\":\"numero invalido\"}",
                         true);
        case QueueOutcome::Full:
            break;
    }
    return Reply("503 Service Unavailable", "application/json", "{\"ok\":0,\"erro\":\"fila cheia\"}", true);
}

}  // namespace

HttpReply HandleRemoteRequest(RemoteHub& hub, const HttpRequest& request, const RemoteRequestContext& context) {
    bool isPublic = false;
    HttpReply file = PublicFile(hub, request.route, isPublic);
    if (isPublic) return file;

    // Held-off addresses are not told whether a code is right.
    if (hub.guard.Locked(context.clientAddress, context.nowMs))
        return Reply("429 Too Many Requests", "text/plain", "tentativas demais", true);
    bool given = false;
    const std::string code = PairingCodeOfQuery(request.query, &given);
    if (!CodesMatch(code, context.pairingCode)) {
        // Only a code that was tried counts: a browser's own requests (the
        // icon, for one) carry none.
        if (given && !code.empty() && !CodesMatch(code, context.previousCode))
            hub.guard.RecordFailure(context.clientAddress, context.nowMs);
        return Reply("403 Forbidden", "text/plain", "codigo", true);
    }
    hub.guard.RecordSuccess(context.clientAddress);
    hub.lastContact = context.nowMs;

    if (request.route == "/estado" || request.route == "/diag") {
        std::string state;
        {
            std::lock_guard<std::mutex> lock(hub.queueMutex);
            state = hub.publishedState;
        }
        return Reply("200 OK", "application/json", state.empty() ? std::string("{}") : std::move(state), true);
    }
    if (request.route == "/cam.jpg") return CameraPicture(hub, context.nowMs);
    if (request.route == "/cmd" && request.post) return Command(hub, request);
    return Reply("404 Not Found", "text/plain", "nao encontrado", false);
}

std::string ReplyToReader(RemoteHub& hub, const HttpRequestReader& reader, const RemoteRequestContext& context) {
    switch (reader.State()) {
        case RequestReadState::Complete:
            return SerializeHttpReply(HandleRemoteRequest(hub, ParseHttpRequest(reader.Bytes()), context));
        case RequestReadState::TooLarge:
            return SerializeHttpReply(RequestTooLargeReply());
        case RequestReadState::Malformed:
            return SerializeHttpReply(BadRequestReply());
        case RequestReadState::NeedMore:
        case RequestReadState::Empty:
            break;
    }
    return {};
}

void SetRemoteHandlers(RemoteCommandHandler commandHandler, RemoteStateProvider stateProvider) {
    g_remote.commandHandler = std::move(commandHandler);
    g_remote.stateProvider = std::move(stateProvider);
}

void DrainRemoteCommands() { DrainRemoteCommands(g_remote); }

void DrainRemoteCommands(RemoteHub& hub) {
    if (!hub.commandHandler) return;
    std::deque<RemoteCommand> taken;
    {
        std::lock_guard<std::mutex> lock(hub.queueMutex);
        taken.swap(hub.queue);
    }
    for (const RemoteCommand& cmd : taken) hub.commandHandler(cmd);
    if (!hub.stateProvider) return;
    std::string state = hub.stateProvider();
    std::lock_guard<std::mutex> lock(hub.queueMutex);
    hub.publishedState = std::move(state);
}

void StoreCameraJpeg(RemoteHub& hub, std::string bytes, uint64_t nowMs) {
    std::lock_guard<std::mutex> lock(hub.cameraMutex);
    hub.cameraJpeg = std::move(bytes);
    hub.cameraTick = nowMs;
}

bool SeenWithin(uint64_t last, uint64_t now, uint64_t windowMs) {
    return last > 0 && last <= now && now - last < windowMs;
}

// ---------------------------------------------------------------------------

std::string ReusablePairingCode(bool readable, const std::string& content, int64_t nowFileTime,
                                int64_t lastWriteFileTime) {
    if (!readable) return {};
    const int64_t ageMinutes = (nowFileTime - lastWriteFileTime) / 600000000;
    if (ageMinutes < 0 || ageMinutes >= static_cast<int64_t>(kPairingCodeReuseMinutes)) return {};
    const std::string first = content.substr(0, content.find_first_of("\r\n"));
    if (first.size() != 6 || !std::all_of(first.begin(), first.end(), IsDigit)) return {};
    return first;
}

bool PairingCodeFromRandom(uint32_t word, std::string& code) {
    constexpr uint64_t kSpan = 900000;
    constexpr uint64_t kWords = uint64_t{1} << 32;
    constexpr uint64_t kLimit = kWords - kWords % kSpan;
    if (word >= kLimit) return false;
    code = std::to_string(100000 + word % kSpan);
    return true;
}

int RemotePortFor(int requested) { return requested > 0 && requested <= 65535 ? requested : kRemoteDefaultPort; }

int RemotePortSetting(const char* text, int fallback) {
    if (!text || !*text) return fallback;
    int value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return fallback;
        value = value * 10 + (*c - '0');
        if (value > 65535) return fallback;
    }
    return value > 0 ? value : fallback;
}

std::string FormatRemoteUrl(const std::string& address, int port, const std::string& code) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "http://%s:%d/#code=%s", address.c_str(), port, code.c_str());
    return buf;
}

bool IsUsableLanAddress(const std::string& dotted) {
    return !dotted.empty() && dotted.rfind("169.254", 0) != 0;
}

bool FillAdapterList(const AdapterListCall& call, std::vector<unsigned char>& buffer) {
    uint32_t size = kAdapterListFirstBytes;
    for (int attempt = 0; attempt < kAdapterListAttempts; ++attempt) {
        buffer.assign(size, 0);
        uint32_t asked = size;
        const uint32_t status = call(buffer.data(), asked);
        if (status == kStatusOk) return true;
        // The list may grow between two calls (an adapter coming up): ask
        // for the size given, and never for less than was already tried.
        if (status != kStatusBufferOverflow || asked > kAdapterListMaxBytes) break;
        size = std::max(asked, size + 1);
    }
    buffer.clear();
    return false;
}

bool AdapterListDue(AdapterListSchedule& schedule, uint64_t nowMs, bool listing) {
    const bool opened = schedule.lastFrameMs == 0 || nowMs - schedule.lastFrameMs > kAdapterListOpenGapMs;
    schedule.lastFrameMs = nowMs;
    if (listing || (!opened && nowMs - schedule.lastListMs < kAdapterListRefreshMs)) return false;
    schedule.lastListMs = nowMs;
    return true;
}
