#include "online/notice_rules.h"

#include <nlohmann/json.hpp>

#include "online/http_limits.h"
#include "online/url.h"

namespace {

// False when the key is there with another type: the reading ends at it.
bool ReadBool(const nlohmann::json& doc, const char* key, bool fallback, bool& out) {
    auto it = doc.find(key);
    if (it == doc.end()) {
        out = fallback;
        return true;
    }
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

bool ReadText(const nlohmann::json& doc, const char* key, std::string& out) {
    auto it = doc.find(key);
    if (it == doc.end()) {
        out.clear();
        return true;
    }
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

void ReadFields(const nlohmann::json& doc, ServerNotice& n) {
    if (!ReadText(doc, "html", n.html)) return;
    if (!ReadBool(doc, "button1_show", false, n.button1Show)) return;
    if (!ReadText(doc, "button1_label", n.button1Label)) return;
    if (!ReadText(doc, "button1_action", n.button1Action)) return;
    if (!ReadBool(doc, "button2_show", false, n.button2Show)) return;
    if (!ReadText(doc, "button2_label", n.button2Label)) return;
    if (!ReadText(doc, "button2_action", n.button2Action)) return;
    ReadBool(doc, "can_close", true, n.canClose);
}

NoticeActionPlan OpenPlan(NoticeActionKind kind, const std::string& address) {
    return {kind, IsWebAddress(address) ? address : std::string()};
}

}  // namespace

bool ApplyNoticeDocument(const std::string& body, ServerNotice& notice) {
    if (body.empty() || body.size() > kMaxDocumentBytes) return false;
    const nlohmann::json doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return false;
    auto active = doc.find("active");
    if (active == doc.end() || !active->is_boolean()) return false;
    ReadFields(doc, notice);
    notice.linkOpened = false;
    notice.active.store(active->get<bool>(), std::memory_order_release);
    return true;
}

NoticeActionPlan PlanNoticeAction(const std::string& action) {
    if (action == "close") return {NoticeActionKind::Close, {}};
    if (action.rfind("open_url:", 0) == 0) return OpenPlan(NoticeActionKind::OpenThenClose, action.substr(9));
    if (action.rfind("url:", 0) == 0) return OpenPlan(NoticeActionKind::OpenThenMark, action.substr(4));
    return {};
}
