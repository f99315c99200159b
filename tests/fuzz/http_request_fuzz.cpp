// Any bytes as one connection's request, delivered in chunks whose size the
// first byte chooses. Whatever arrives, the reply is one well-formed HTTP/1.1
// reply whose Content-Length is its body's length, and the queue stays
// within its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "remote/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 64 * 1024) return 0;
    const size_t chunk = static_cast<size_t>(data[0] % 64) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size -= 1;

    static RemoteHub hub;
    hub.guard.Reset();
    HttpRequestReader reader;
    for (size_t at = 0; at < size && reader.State() == RequestReadState::NeedMore; at += chunk)
        reader.Feed(bytes + at, size - at < chunk ? size - at : chunk);
    if (reader.State() == RequestReadState::NeedMore) reader.Finish();
    if (reader.State() == RequestReadState::Complete && reader.Bytes().size() > size) std::abort();

    const std::string reply = ReplyToReader(hub, reader, RemoteRequestContext{"123456", "10.0.0.2", 1000, {}});
    if (reader.State() == RequestReadState::Empty) {
        if (!reply.empty()) std::abort();
        return 0;
    }
    if (reply.rfind("HTTP/1.1 ", 0) != 0) std::abort();
    const size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) std::abort();
    const std::string header = reply.substr(0, end + 2);
    if (header.find("\r\nConnection: close\r\nAccess-Control-Allow-Origin: *\r\n") == std::string::npos) std::abort();
    const size_t at = header.find("\r\nContent-Length: ");
    if (at == std::string::npos) std::abort();
    const size_t length = std::strtoull(header.c_str() + at + 18, nullptr, 10);
    if (length != reply.size() - end - 4) std::abort();

    {
        std::lock_guard<std::mutex> lock(hub.queueMutex);
        if (hub.queue.size() > kRemoteQueueLimit) std::abort();
        if (hub.queue.size() == kRemoteQueueLimit) hub.queue.clear();
    }
    return 0;
}
