// Low-mip cache files: either rejected with a reason, or every record has a format the device
// samples, every mip of it lies inside the file from a whole element, and the rows its copy reads
// lie inside the mip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "gleam_low_mip_cache.hpp"
#include "gleam_texture_upload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<Gleam::LowMipCacheRecord> records;
    std::string reason;
    if (!Gleam::parseLowMipCache(data, size, 0, records, &reason)) {
        SV_FUZZ_CHECK(!reason.empty());
        return 0;
    }
    for (const Gleam::LowMipCacheRecord &record : records) {
        SV_FUZZ_CHECK(record.path.find('\\') == std::string::npos);
        SV_FUZZ_CHECK(!record.mips.empty() && record.mips.size() <= Gleam::maxMipCount(record.width, record.height));
        SV_FUZZ_CHECK(Gleam::isReplacementFormat(record.format));
        const uint32_t elementSize = Gleam::RenderFormatSize(record.format);
        const uint32_t block = Gleam::isBlockCompressedFormat(record.format) ? 4 : 1;
        for (const Gleam::LowMipCacheMip &mip : record.mips) {
            SV_FUZZ_CHECK(mip.offset % Gleam::TextureMipAlignment == 0 && mip.offset + mip.size <= size);
            SV_FUZZ_CHECK(mip.offset % elementSize == 0);
            SV_FUZZ_CHECK(mip.rowWidth >= mip.width);
            const uint64_t rowBytes = uint64_t(mip.rowWidth / block) * elementSize;
            SV_FUZZ_CHECK(rowBytes * ((mip.height + block - 1) / block) <= mip.size);
        }
    }
    return 0;
}
