// Any bytes as the service's documents and as an installer address: nothing
// may crash, and what is taken must keep the rules the program relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "online/http_limits.h"
#include "online/notice_rules.h"
#include "online/update_rules.h"
#include "online/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    VersionDocument doc;
    if (ParseVersionDocument(text, doc) && text.size() > kMaxDocumentBytes) std::abort();
    IsNewerVersion(kProgramVersion, text);
    DecideUpdateCheck(true, text, false);

    ServerNotice notice;
    if (!ApplyNoticeDocument(text, notice) && notice.active.load()) std::abort();
    const NoticeActionPlan plan = PlanNoticeAction(text);
    if (!plan.address.empty() && !IsWebAddress(plan.address)) std::abort();

    ParsedUrl url;
    if (ParseUrl(text, url)) {
        if (url.host.empty() || url.port == 0 || url.path.empty() || url.path[0] != '/') std::abort();
        if (url.host.find('/') != std::string::npos || url.host.find(':') != std::string::npos) std::abort();
    }
    return 0;
}
