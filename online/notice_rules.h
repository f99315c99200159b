// The server notice: its record, its document and the banner's button actions.
#pragma once

#include <atomic>
#include <string>

inline constexpr const char* kNoticeDocumentPath = "/ostrelDareda/controlWarne.json";

// Handed from the fetch worker to the main thread without a lock: the worker
// writes every other field while `active` is false and stores `active` last
// with release ordering; readers load it with acquire ordering first and read
// the rest only while it is true.
struct ServerNotice {
    std::atomic<bool> active{false};
    std::string html;
    bool button1Show = false;
    std::string button1Label;
    std::string button1Action;
    bool button2Show = false;
    std::string button2Label;
    std::string button2Action;
    bool canClose = true;
    bool linkOpened = false;
};

// Takes the document into the record. False, with the record untouched, when
// the body is empty, larger than kMaxDocumentBytes, not JSON, not an object,
// or its "active" is missing or not a boolean. A later key of the wrong type
// ends the reading there; what was read before it stays.
bool ApplyNoticeDocument(const std::string& body, ServerNotice& notice);

enum class NoticeActionKind { None, Close, OpenThenClose, OpenThenMark };

struct NoticeActionPlan {
    NoticeActionKind kind = NoticeActionKind::None;
    std::string address;  // the address to open; empty when it is not a web address
};

// "close", "open_url:ADDRESS" or "url:ADDRESS", compared case-sensitively.
// Only http and https addresses are opened; the close or mark still happens.
NoticeActionPlan PlanNoticeAction(const std::string& action);
