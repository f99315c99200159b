// Spout senders on this computer: the sender-name list and each sender's
// info record in named shared memory (capture/spout_names.h checks them),
// and the sender's shared texture opened on the renderer's device, wrapped
// in the view the frame loop draws. Main thread only; nothing waits longer
// than a few milliseconds for the list's mutex.
//
// A shared texture that cannot be opened (Wine has no shared textures) is
// logged once per sender and texture, tried again with the sources' back-off
// (capture/source_retry.h), and nothing is drawn for it.
#pragma once

#include <d3d11.h>

#include <string>
#include <vector>

// The newest frame of the sender `name` ("" for the active sender) as a view
// on `device`, owned here and valid until the next Spout call, or null.
// *aspect gets the sender's width / height when a view is returned.
ID3D11ShaderResourceView* GetSpoutTexture(const std::string& name, ID3D11Device* device, float* aspect);
// The registered senders in list order, without the sibling program's sender.
std::vector<std::string> ListSpoutSenders();
