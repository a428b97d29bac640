// TurboJPEG compression of frames into files written atomically.
#include "kit/kit_jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <string_view>

#include "base/files.h"

namespace rv {

// Compresses one frame in memory with TurboJPEG, then hands the finished bytes to the atomic
// writer, so a failed compression never touches the target path.
bool writeJpeg(const std::string& path, const std::uint8_t* rgba, int width, int height, int pitch,
               RowOrder order, int quality) {
    if (!rgba || width <= 0 || height <= 0) return false;
    tjhandle tj = tjInitCompress();
    if (!tj) return false;
    // Starting from null lets TurboJPEG allocate the buffer, so it is released with tjFree, and
    // only after the write has read it.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int flags = (order == RowOrder::BottomUp ? TJFLAG_BOTTOMUP : 0) | TJFLAG_ACCURATEDCT;
    const int rc = tjCompress2(tj, rgba, width, pitch, height, TJPF_RGBA, &jpeg, &size, TJSAMP_420,
                               std::clamp(quality, 1, 100), flags);
    bool ok = false;
    if (rc == 0 && jpeg) {
        ok = writeFileAtomic(path, std::string_view(reinterpret_cast<const char*>(jpeg), size));
    }
    if (jpeg) tjFree(jpeg);
    tjDestroy(tj);
    return ok;
}

}  // namespace rv
