#pragma once

// The transfer managers and the texts, named by the state's headers without their
// definitions.

namespace mireloft {
struct Strings;
namespace download {
class DownloadManager;
}  // namespace download
namespace upload {
class UploadManager;
}  // namespace upload
}  // namespace mireloft
