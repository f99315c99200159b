// The Spout shared memory as bytes another program wrote: the name list's
// slots, the picker's list, sender names and the sender's info record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/spout_names.h"

namespace {

// A list of slots; a null entry is a slot filled to the end with no NUL.
std::vector<uint8_t> Slots(const std::vector<const char*>& names, size_t extraBytes = 0) {
    std::vector<uint8_t> bytes(names.size() * kSpoutNameSlot + extraBytes, 0);
    for (size_t i = 0; i < names.size(); ++i) {
        uint8_t* slot = bytes.data() + i * kSpoutNameSlot;
        if (names[i]) std::memcpy(slot, names[i], std::strlen(names[i]));
        else std::memset(slot, 'x', kSpoutNameSlot);
    }
    return bytes;
}

using Names = std::vector<std::string>;

TEST(SpoutNames, SlotsAreReadInOrderSkippingBrokenEmptyAndRepeatedOnes) {
    const std::string longest(kSpoutNameSlot - 1, 'n');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        Names expected;
    } cases[] = {
        {"nothing", {}, {}},
        {"one", Slots({"Palco"}), {"Palco"}},
        {"empty slot in between", Slots({"Palco", "", "Letras"}), {"Palco", "Letras"}},
        {"slot without an end", Slots({"Palco", nullptr, "Letras"}), {"Palco", "Letras"}},
        {"repeated", Slots({"Palco", "Letras", "Palco"}), {"Palco", "Letras"}},
        {"partial last slot", Slots({"Palco"}, 100), {"Palco"}},
        {"longest name", Slots({longest.c_str()}), {longest}},
        {"utf-8 kept bytewise", Slots({"C\xC3\xA2mera"}), {"C\xC3\xA2mera"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSpoutSenderNames(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
    // A slot cut short by the end of the mapping: its name has no end within the bytes.
    std::vector<uint8_t> cut = Slots({"Palco"});
    cut.resize(3);
    EXPECT_TRUE(ParseSpoutSenderNames(cut.data(), cut.size()).empty());
    EXPECT_EQ(ParseSpoutSlotName(cut.data(), cut.size()), "");
    EXPECT_TRUE(ParseSpoutSenderNames(nullptr, 4096).empty());
}

TEST(SpoutNames, PickerLeavesOutOnlyTheSiblingsSender) {
    EXPECT_EQ(SpoutSendersForPicker({"TaviroProjecao", "Palco", "TAVIROPROJECAO", "taviroprojecao", "TaviroProjecao2",
                                     "Taviro"}),
              (Names{"Palco", "TaviroProjecao2", "Taviro"}));
    EXPECT_TRUE(SpoutSendersForPicker({}).empty());
}

TEST(SpoutNames, SenderNamesThatCanNameAMapping) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"Palco", true},
        {"", false},
        {std::string(kSpoutNameSlot - 1, 'a'), true},
        {std::string(kSpoutNameSlot, 'a'), false},
        {"Global\\Palco", false},
        {std::string("Pal\0co", 6), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ValidSpoutSenderName(c.name), c.valid) << c.name;
}

std::vector<uint8_t> Record(uint32_t handle, uint32_t w, uint32_t h, uint32_t format, size_t size = kSpoutSenderInfoBytes) {
    std::vector<uint8_t> bytes(size, 0);
    const uint32_t words[5] = {handle, w, h, format, 0};
    std::memcpy(bytes.data(), words, std::min(size, sizeof(words)));
    return bytes;
}

TEST(SpoutNames, SenderInfoRecordIsCheckedBeforeUse) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        SpoutInfoVerdict verdict;
    } cases[] = {
        {"sound", Record(0x1234, 1920, 1080, 87), SpoutInfoVerdict::Ok},
        {"default format", Record(0x1234, 640, 360, 0), SpoutInfoVerdict::Ok},
        {"rgba", Record(0x1234, 640, 360, 28), SpoutInfoVerdict::Ok},
        {"largest", Record(0x1234, 16384, 16384, 87), SpoutInfoVerdict::Ok},
        {"short mapping", Record(0x1234, 640, 360, 87, kSpoutSenderInfoBytes - 1), SpoutInfoVerdict::TooShort},
        {"no handle", Record(0, 640, 360, 87), SpoutInfoVerdict::NoHandle},
        {"no width", Record(0x1234, 0, 360, 87), SpoutInfoVerdict::BadSize},
        {"no height", Record(0x1234, 640, 0, 87), SpoutInfoVerdict::BadSize},
        {"too wide", Record(0x1234, 16385, 360, 87), SpoutInfoVerdict::BadSize},
        {"huge", Record(0x1234, 0xFFFFFFFF, 0xFFFFFFFF, 87), SpoutInfoVerdict::BadSize},
        {"float format", Record(0x1234, 640, 360, 10), SpoutInfoVerdict::Ok},
        {"typeless", Record(0x1234, 640, 360, 90), SpoutInfoVerdict::Ok},
        {"integer format", Record(0x1234, 640, 360, 30), SpoutInfoVerdict::BadFormat},
        {"no such format", Record(0x1234, 640, 360, 0x7FFFFFFF), SpoutInfoVerdict::BadFormat},
    };
    for (const Case& c : cases) {
        SpoutSenderInfo info;
        info.width = 7;
        EXPECT_EQ(ReadSpoutSenderInfo(c.bytes.data(), c.bytes.size(), info), c.verdict) << c.what;
        if (c.verdict != SpoutInfoVerdict::Ok) EXPECT_EQ(info.width, 0u) << c.what << ": a refused record leaks out";
    }
    SpoutSenderInfo info;
    const std::vector<uint8_t> sound = Record(0xABCD, 1920, 1080, 87);
    ASSERT_EQ(ReadSpoutSenderInfo(sound.data(), sound.size(), info), SpoutInfoVerdict::Ok);
    EXPECT_EQ(info.shareHandle, 0xABCDu);
    EXPECT_FLOAT_EQ(SpoutAspect(info), 1920.0f / 1080.0f);
    EXPECT_FLOAT_EQ(SpoutAspect(SpoutSenderInfo{}), 16.0f / 9.0f);
    EXPECT_EQ(ReadSpoutSenderInfo(nullptr, 1000, info), SpoutInfoVerdict::TooShort);
}

// Every colour format a view can sample is drawn, typeless ones through the
// colour format of their family; what cannot be sampled as colour is refused.
TEST(SpoutNames, SenderFormatsAreDrawnThroughAViewTheRendererCanSample) {
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 87},                       // the default B8G8R8A8
        {87, 87}, {88, 88}, {91, 91},  // B8G8R8A8, B8G8R8X8, B8G8R8A8 sRGB
        {90, 87}, {92, 88},            // their typeless forms
        {28, 28}, {29, 29}, {27, 28},  // R8G8B8A8, its sRGB and typeless forms
        {10, 10}, {9, 10},             // R16G16B16A16 float and typeless
        {24, 24}, {23, 24},            // R10G10B10A2 unorm and typeless
        {2, 2}, {1, 2},                // R32G32B32A32 float and typeless
        {26, 26},                      // R11G11B10 float
        {3, 0}, {30, 0}, {12, 0},      // integer formats: no colour to sample
        {45, 0}, {40, 0},              // depth
        {103, 0}, {0xFFFFFFFFu, 0},    // a planar video format, no format at all
    };
    for (const auto& [texture, view] : cases) EXPECT_EQ(SpoutViewFormat(texture), view) << texture;
    EXPECT_EQ(SpoutAccessMutexName("Palco"), "Palco_SpoutAccessMutex");
}

}  // namespace
