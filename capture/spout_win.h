// Spout senders on this computer: the sender-name list and each sender's
// info record in named shared memory (capture/spout_names.h checks them),
// and the sender's shared texture opened on the renderer's device. The
// frame loop never draws the sender's texture, which the sender may be
// drawing into: each frame is copied, under the sender's access mutex, into
// a texture of the receiver's own, and that copy is drawn. Main thread only;
// nothing waits longer than a few milliseconds for a sender's mutex.
//
// A shared texture that cannot be opened (Wine has no shared textures) is
// logged once per sender and texture, tried again with the sources' back-off
// (capture/source_retry.h), and nothing is drawn for it. A format the
// renderer cannot sample is logged once per sender and format.
#pragma once

#include <d3d11.h>

#include <string>
#include <vector>

// The newest frame of the sender `name` ("" for the active sender) as a view
// on `device`, owned here and valid until the next Spout call, or null.
// *aspect gets the sender's width / height when a view is returned.
ID3D11ShaderResourceView* GetSpoutTexture(const std::string& name, ID3D11Device* device, float* aspect);
// The copy step of GetSpoutTexture, on a sender texture already on `device`
// (the one OpenSharedResource gave, or a test's own): copies its frame into
// the receiver's own texture while holding the sender's access mutex (as it
// is when the sender has none; the last copy stays when the mutex is busy)
// and returns the view of that copy, valid until the next Spout call; null
// until a frame of this texture was copied, or when its format cannot be drawn.
ID3D11ShaderResourceView* CopySpoutFrame(const std::string& sender, ID3D11Texture2D* senderTexture,
                                         ID3D11Device* device);
// The registered senders in list order, without the sibling program's sender.
std::vector<std::string> ListSpoutSenders();
