// The Spout senders' shared memory, read as bytes: the sender-name list
// (fixed slots of 256 bytes, each a NUL-terminated UTF-8 name, an empty slot
// for none), the active sender's name, and each sender's info record. Other
// programs write these mappings; every size and name is a claim checked here
// before the receiver acts on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr size_t kSpoutNameSlot = 256;
inline constexpr uint32_t kSpoutMaxSenders = 64;  // slots in the name list
inline constexpr char kSpoutSenderNamesMapping[] = "SpoutSenderNames";
inline constexpr char kSpoutActiveSenderMapping[] = "ActiveSenderName";
// The sibling program's own sender: its frames are read from its mapping instead.
inline constexpr char kSiblingSpoutSender[] = "TaviroProjecao";

// The names of the list's slots in slot order. A slot without a NUL inside
// it, an empty one, or a name seen before is skipped; a partial last slot is
// ignored.
std::vector<std::string> ParseSpoutSenderNames(const uint8_t* bytes, size_t size);
// The name in one slot (the active sender's mapping), or empty.
std::string ParseSpoutSlotName(const uint8_t* bytes, size_t size);
// The mutex a sender holds while it draws into its shared texture; the
// receiver copies the texture only while holding it too.
inline constexpr char kSpoutAccessMutexSuffix[] = "_SpoutAccessMutex";
std::string SpoutAccessMutexName(const std::string& sender);

// The list the picker shows: without the sibling program's sender (ASCII case ignored).
std::vector<std::string> SpoutSendersForPicker(const std::vector<std::string>& names);
// A name that can be a sender's mapping name: 1 to 255 bytes, no backslash
// (which would reach into another namespace of named objects).
bool ValidSpoutSenderName(const std::string& name);

// A sender's info record, as the sender writes it under its own name.
struct SpoutSenderInfo {
    uint32_t shareHandle = 0;  // the shared texture's handle, 32 bits across processes
    uint32_t width = 0, height = 0;
    uint32_t format = 0;       // a DXGI format number; 0 for the default B8G8R8A8 (87)
    uint32_t usage = 0;
};
inline constexpr size_t kSpoutSenderInfoBytes = 280;  // the record with its description and partner fields

enum class SpoutInfoVerdict {
    Ok,
    TooShort,   // the mapping is smaller than the record
    NoHandle,
    BadSize,    // a side of 0 or above the texture limit
    BadFormat,  // a format no view of the receiver's can read (SpoutViewFormat is 0)
};
// Reads and checks the record from the mapping's bytes.
SpoutInfoVerdict ReadSpoutSenderInfo(const uint8_t* bytes, size_t size, SpoutSenderInfo& out);
// The DXGI format of the view through which the renderer samples a texture
// of `textureFormat` (a DXGI number, 0 for the default B8G8R8A8): the same
// format, or for a typeless one the colour format of its family (float for
// the 32- and 16-bit families, unorm for the others); 0 when the renderer
// cannot sample it as colour (integer, depth, planar, unknown formats).
uint32_t SpoutViewFormat(uint32_t textureFormat);
// The sender's width / height, or 16/9 when the height is 0.
float SpoutAspect(const SpoutSenderInfo& info);
