/*
 * Lays out a version 3 compound file around one stream of a given size, returning the bytes that
 * go before and after it. The stream fills sectors 0 to n-1 as one chain; the directory sector,
 * the FAT sectors and then any DIFAT sectors follow in that order. The FAT and DIFAT sector counts
 * are grown together until they cover every sector, themselves included. Then the FAT marks each
 * sector's role, and the header and tail are written to match those sector numbers.
 */
#include "export/xls/compound_file.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ixan {
namespace {

// Values stored in FAT entries to mark a sector's role; kNoStream marks an empty sibling or child
// link in a directory entry.
constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// 512 / 4 = 128 sector numbers fit in one sector.
constexpr std::size_t kIdsPerSector = kCompoundSectorSize / 4;
// The header has slots for the first 109 FAT sector numbers; any further ones go into DIFAT
// sectors.
constexpr std::size_t kHeaderDifatEntries = 109;
constexpr std::size_t kDifatEntriesPerSector = kIdsPerSector - 1;  // last one: next DIFAT sector

constexpr std::uint8_t kTypeStream = 2;
constexpr std::uint8_t kTypeRoot = 5;
constexpr std::uint8_t kBlack = 1;

// CLSID of an Excel 97-2003 workbook, {00020820-0000-0000-C000-000000000046}.
constexpr std::uint8_t kExcelClsid[16] = {0x20, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// For example, 4097 bytes in 512-byte sectors gives (4097 + 511) / 512 = 9.
std::size_t divideRoundingUp(std::size_t value, std::size_t divisor) {
    return (value + divisor - 1) / divisor;
}

// Writes one 128-byte directory entry: a 64-byte name field, 16 bytes of length, type, colour and
// links, the CLSID, state bits, times, the start sector and the size. No entry gets siblings, so
// the tree is just the root with one child. An empty name gives an unused entry with length 0 and
// colour 0.
void putDirEntry(Bytes& out, std::u16string_view name, std::uint8_t type, std::uint32_t child,
                 const std::uint8_t* clsid, std::uint32_t startSector, std::uint32_t size) {
    const std::size_t start = out.size();
    for (char16_t c : name) {
        put16(out, static_cast<std::uint16_t>(c));
    }
    // Zero-fills the rest of the name field, which also supplies the name's terminating null.
    out.resize(start + 64, 0);
    // The length is in bytes and counts the terminator: "Workbook" has 8 units, so 2 * 9 = 18.
    put16(out, static_cast<std::uint16_t>(name.empty() ? 0 : 2 * (name.size() + 1)));
    put8(out, type);
    put8(out, name.empty() ? 0 : kBlack);
    put32(out, kNoStream);  // left sibling
    put32(out, kNoStream);  // right sibling
    put32(out, child);
    if (clsid != nullptr) {
        out.insert(out.end(), clsid, clsid + 16);
    } else {
        out.resize(out.size() + 16, 0);
    }
    put32(out, 0);                   // state bits
    out.resize(out.size() + 16, 0);  // creation and modification times: not set
    put32(out, startSector);
    put32(out, size);
    put32(out, 0);  // high half of the size
}

}  // namespace

CompoundFileLayout layoutCompoundFile(std::size_t streamSize) {
    const std::size_t streamSectors = divideRoundingUp(streamSize, kCompoundSectorSize);
    const std::size_t dirSectors = 1;

    // The FAT covers every sector including its own and the DIFAT's: grow to a fixed point.
    std::size_t fatSectors = 0;
    std::size_t difatSectors = 0;
    // The counts start at zero and only grow, so the loop stops once one more sector no longer
    // calls for another. For example, 4096 bytes gives 8 stream sectors and 1 directory sector.
    // The first pass needs 1 FAT sector; the second pass, with 10 sectors in all, still needs 1,
    // so the loop ends. With 110 FAT sectors, ceil(1 / 127) = 1 DIFAT sector is needed.
    for (;;) {
        const std::size_t total = streamSectors + dirSectors + fatSectors + difatSectors;
        const std::size_t fatNeeded = divideRoundingUp(total, kIdsPerSector);
        const std::size_t difatNeeded =
            fatNeeded > kHeaderDifatEntries
                ? divideRoundingUp(fatNeeded - kHeaderDifatEntries, kDifatEntriesPerSector)
                : 0;
        if (fatNeeded == fatSectors && difatNeeded == difatSectors) {
            break;
        }
        fatSectors = fatNeeded;
        difatSectors = difatNeeded;
    }

    // The sector order is stream, directory, FAT, DIFAT, matching the order of header, stream,
    // padding and tail in the file.
    const auto dirSector = static_cast<std::uint32_t>(streamSectors);
    const auto firstFatSector = static_cast<std::uint32_t>(dirSector + dirSectors);
    const auto firstDifatSector = static_cast<std::uint32_t>(firstFatSector + fatSectors);

    // The FAT fills whole sectors; entries past the last used sector stay free.
    std::vector<std::uint32_t> fat(fatSectors * kIdsPerSector, kFreeSect);
    for (std::size_t i = 0; i < streamSectors; ++i) {
        // The stream is one contiguous chain: with 8 sectors, entry 0 points to 1 and so on, and
        // entry 7 ends the chain.
        fat[i] = i + 1 < streamSectors ? static_cast<std::uint32_t>(i + 1) : kEndOfChain;
    }
    // The directory is a chain of exactly one sector.
    fat[dirSector] = kEndOfChain;
    for (std::size_t i = 0; i < fatSectors; ++i) {
        fat[firstFatSector + i] = kFatSect;
    }
    for (std::size_t i = 0; i < difatSectors; ++i) {
        fat[firstDifatSector + i] = kDifSect;
    }

    CompoundFileLayout layout;
    // Pads the stream to whole sectors: 4097 bytes take 9 sectors, so 9 * 512 - 4097 = 511 zero
    // bytes follow.
    layout.streamPadding = streamSectors * kCompoundSectorSize - streamSize;

    // The header comes to exactly one sector: 8 + 16 + 5 * 2 + 6 + 9 * 4 + 109 * 4 = 512 bytes.
    Bytes& h = layout.header;
    h.reserve(kCompoundSectorSize);
    static constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    h.insert(h.end(), kSignature, kSignature + 8);
    h.resize(h.size() + 16, 0);  // header CLSID
    put16(h, 0x003E);            // minor version
    put16(h, 0x0003);            // major version 3
    put16(h, 0xFFFE);            // little-endian
    put16(h, 9);                 // 512-byte sectors
    put16(h, 6);                 // 64-byte mini sectors
    // Reserved bytes, zero.
    h.resize(h.size() + 6, 0);
    put32(h, 0);  // directory sectors: not counted in version 3
    put32(h, static_cast<std::uint32_t>(fatSectors));
    put32(h, dirSector);
    put32(h, 0);  // transactions: none
    put32(h, static_cast<std::uint32_t>(kCompoundMiniStreamCutoff));
    put32(h, kEndOfChain);  // no mini FAT
    // The count of mini FAT sectors is zero.
    put32(h, 0);
    put32(h, difatSectors > 0 ? firstDifatSector : kEndOfChain);
    put32(h, static_cast<std::uint32_t>(difatSectors));
    // Lists the first 109 FAT sectors by number; unused slots are free.
    for (std::size_t i = 0; i < kHeaderDifatEntries; ++i) {
        put32(h, i < fatSectors ? static_cast<std::uint32_t>(firstFatSector + i) : kFreeSect);
    }

    // The tail's sectors are written in the same order the sector numbers above assume: directory,
    // then FAT, then DIFAT.
    Bytes& t = layout.tail;
    t.reserve((dirSectors + fatSectors + difatSectors) * kCompoundSectorSize);
    // Four 128-byte entries fill the one directory sector. The root owns no stream data (end of
    // chain, size 0) and its child is entry 1, the workbook stream starting at sector 0.
    putDirEntry(t, u"Root Entry", kTypeRoot, 1, kExcelClsid, kEndOfChain, 0);
    putDirEntry(t, u"Workbook", kTypeStream, kNoStream, nullptr, 0,
                static_cast<std::uint32_t>(streamSize));
    // Unused entries fill out the sector.
    putDirEntry(t, u"", 0, kNoStream, nullptr, 0, 0);
    putDirEntry(t, u"", 0, kNoStream, nullptr, 0, 0);

    // Writes all fatSectors * 128 entries, exactly fatSectors sectors.
    for (std::uint32_t id : fat) {
        put32(t, id);
    }

    // Each DIFAT sector lists the next 127 FAT sector numbers after the header's 109, with the
    // last slot linking to the next DIFAT sector or ending the chain. For example, 110 FAT sectors
    // give one DIFAT sector: its first entry is firstFatSector + 109, the rest are free, and it
    // ends with end of chain.
    for (std::size_t d = 0; d < difatSectors; ++d) {
        for (std::size_t i = 0; i < kDifatEntriesPerSector; ++i) {
            const std::size_t fatIndex = kHeaderDifatEntries + d * kDifatEntriesPerSector + i;
            put32(t, fatIndex < fatSectors ? static_cast<std::uint32_t>(firstFatSector + fatIndex)
                                           : kFreeSect);
        }
        put32(t, d + 1 < difatSectors ? static_cast<std::uint32_t>(firstDifatSector + d + 1)
                                      : kEndOfChain);
    }
    return layout;
}

}  // namespace ixan
