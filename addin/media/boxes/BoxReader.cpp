#include "media/boxes/BoxReader.h"

#include <cstring>
#include <memory>
#include <new>

#include "media/boxes/FragmentBoxes.h"
#include "media/boxes/MediaBoxes.h"
#include "media/boxes/MediaDataBoxes.h"
#include "media/boxes/MovieBoxes.h"
#include "media/boxes/SampleDescriptionBox.h"
#include "media/boxes/SampleTableBoxes.h"
#include "media/boxes/SampleTimingBoxes.h"
#include "media/boxes/TrackBoxes.h"
#include "media/boxes/Z4VException.h"

namespace vlnr::z4v {

namespace {

constexpr uint8_t kXMPUUID[16] = {0xBE, 0x7A, 0xCF, 0xCB, 0x97, 0xA9, 0x42, 0xE8,
                                  0x9C, 0x71, 0x99, 0x94, 0x91, 0xE3, 0xAF, 0xAC};

template <typename T>
Box* Make(ByteStream* stream, BoxHeader& header, BoxAllocator* allocator) {
    return makeBox<T>(allocator, header, stream, allocator);
}

}  // namespace

Box* BoxFactory::createBox(ByteStream* stream, BoxHeader& header, BoxAllocator* allocator) {
    switch (header.type) {
    case BoxType("ftyp"): return Make<FileTypeBox>(stream, header, allocator);
    case BoxType("moov"): return Make<MovieBox>(stream, header, allocator);
    case BoxType("mvhd"): return Make<MovieHeaderBox>(stream, header, allocator);
    case BoxType("trak"): return Make<TrackBox>(stream, header, allocator);
    case BoxType("tkhd"): return Make<TrackHeaderBox>(stream, header, allocator);
    case BoxType("tref"): return Make<TrackReferenceBox>(stream, header, allocator);
    case BoxType("hint"): return Make<TrackReferenceTypeBox>(stream, header, allocator);
    case BoxType("edts"): return Make<EditBox>(stream, header, allocator);
    case BoxType("elst"): return Make<EditListBox>(stream, header, allocator);
    case BoxType("mdia"): return Make<MediaBox>(stream, header, allocator);
    case BoxType("mdhd"): return Make<MediaHeaderBox>(stream, header, allocator);
    case BoxType("hdlr"): return Make<HandlerBox>(stream, header, allocator);
    case BoxType("minf"): return Make<MediaInformationBox>(stream, header, allocator);
    case BoxType("vmhd"): return Make<VideoMediaHeaderBox>(stream, header, allocator);
    case BoxType("smhd"): return Make<SoundMediaHeaderBox>(stream, header, allocator);
    case BoxType("nmhd"): return Make<NullMediaHeaderBox>(stream, header, allocator);
    case BoxType("dinf"): return Make<DataInformationBox>(stream, header, allocator);
    case BoxType("dref"): return Make<DataReferenceBox>(stream, header, allocator);
    case BoxType("url "): return Make<DataEntryUrlBox>(stream, header, allocator);
    case BoxType("stts"): return Make<TimeToSampleBox>(stream, header, allocator);
    case BoxType("ctts"): return Make<CompositionOffsetBox>(stream, header, allocator);
    case BoxType("sdtp"): return Make<SampleDependencyTypeBox>(stream, header, allocator);
    case BoxType("mvex"): return Make<MovieExtendsBox>(stream, header, allocator);
    case BoxType("mehd"): return Make<MovieExtendsHeaderBox>(stream, header, allocator);
    case BoxType("trex"): return Make<TrackExtendsBox>(stream, header, allocator);
    case BoxType("moof"): return Make<MovieFragmentBox>(stream, header, allocator);
    case BoxType("mfhd"): return Make<MovieFragmentHeaderBox>(stream, header, allocator);
    case BoxType("traf"): return Make<TrackFragmentBox>(stream, header, allocator);
    case BoxType("tfhd"): return Make<TrackFragmentHeaderBox>(stream, header, allocator);
    case BoxType("trun"): return Make<TrackRunBox>(stream, header, allocator);
    case BoxType("stbl"): return Make<SampleTableBox>(stream, header, allocator);
    case BoxType("stsz"): return Make<SampleSizeBox>(stream, header, allocator);
    case BoxType("stss"): return Make<SyncSampleBox>(stream, header, allocator);
    case BoxType("stsc"): return Make<SampleToChunkBox>(stream, header, allocator);
    case BoxType("stco"): return Make<ChunkOffsetBox>(stream, header, allocator);
    case BoxType("co64"): return Make<ChunkLargeOffsetBox>(stream, header, allocator);
    case BoxType("stsd"): return Make<SampleDescriptionBox>(stream, header, allocator);
    case BoxType("mdat"): return Make<MediaDataBox>(stream, header, allocator);
    case BoxType("afra"): return Make<FragmentRandomAccessBox>(stream, header, allocator);
    case BoxType("uuid"):
        if (header.extendedType != nullptr && std::memcmp(header.extendedType, kXMPUUID, 16) == 0) {
            return Make<XmpUuidBox>(stream, header, allocator);
        }
        return Make<UuidBox>(stream, header, allocator);
    case BoxType("skip"): return Make<SkipBox>(stream, header, allocator);
    default: return Make<Box>(stream, header, allocator);
    }
}

BoxFactory* BoxFactory::defaultFactory() {
    static BoxFactory factory;
    return &factory;
}

Box* BoxReader::Create(BoxHeader* raw) {
    std::unique_ptr<BoxHeader> header(raw);
    if (!header) return nullptr;
    return m_factory->createBox(m_stream, *header, m_allocator);
}

Box* BoxReader::readNextBox() { return Create(readBoxHeader(m_stream, nullptr)); }

Box* BoxReader::findBox(uint32_t type) { return Create(findBoxHeader(m_stream, type)); }

void BoxReader::readTree(Box* box) {
    // Real files nest a dozen levels; a crafted one must not exhaust the stack.
    constexpr uint32_t kMaxDepth = 64;
    if (m_depth >= kMaxDepth) throwBoxErrorCode(kErrorBeyondEnd);
    struct Level {
        uint32_t& depth;
        explicit Level(uint32_t& d) : depth(++d) {}
        ~Level() { --depth; }
    } level(m_depth);
    m_stream->seek(static_cast<int64_t>(box->start() + box->getOwnSize()), kFromStart);
    while (m_stream->tell() < box->end()) {
        if (box->end() - m_stream->tell() < 8) {
            m_stream->seek(static_cast<int64_t>(box->end()), kFromStart);
            break;
        }
        const uint64_t at = m_stream->tell();
        std::unique_ptr<BoxHeader> header(readBoxHeader(m_stream, box));
        if (!header) {
            // A size that overflows the offsets names no box: the reading goes on after the
            // header fields it read. Nothing read means the stream ended.
            if (m_stream->tell() > at) continue;
            break;
        }
        Box* child = m_factory->createBox(m_stream, *header, m_allocator);
        try {
            readTree(child);
        } catch (...) {
            Box::destroy(child);
            throw;
        }
        const uint64_t next = child->end();
        box->addChild(child);
        m_stream->seek(static_cast<int64_t>(next), kFromStart);
    }
}

RootBox::RootBox(ByteStream* stream, BoxAllocator* allocator, BoxFactory* factory)
    : Box(BoxType("root"), stream, allocator), m_factory(factory) {
    m_ownSize = m_size = 0;
}

RootBox::~RootBox() {
    if (m_movie != nullptr && !MovieIsChild()) destroy(m_movie);
}

bool RootBox::MovieIsChild() const {
    for (Box* child : m_children) {
        if (child == m_movie) return true;
    }
    return false;
}

void RootBox::addChild(Box* child) {
    if (child == nullptr) return;
    // Top-level boxes keep the offsets they were read at (or were placed at by a writer).
    m_children.push_back(child);
    m_size += child->end() != 0 ? child->end() - child->start() : child->getSize();
    if (child->type() == BoxType("moov")) m_movie = child;
    if (child->type() == BoxType("uuid") && child->extendedType() != nullptr &&
        std::memcmp(child->extendedType(), kXMPUUID, 16) == 0) {
        m_xmp = child;
    }
}

Box* RootBox::readNextTopLevelBox() {
    if (m_ended || m_reading) return nullptr;
    struct Reading {
        bool& flag;
        explicit Reading(bool& f) : flag(f) { flag = true; }
        ~Reading() { flag = false; }
    } reading(m_reading);
    m_stream->seek(static_cast<int64_t>(m_start + m_size), kFromStart);
    BoxReader reader(m_stream, m_allocator, m_factory);
    Box* box = reader.readNextBox();
    if (box == nullptr) {
        m_ended = true;
        return nullptr;
    }
    try {
        if (box->type() == BoxType("moof") && m_movie == nullptr) {
            const uint64_t back = m_stream->tell();
            m_stream->seek(static_cast<int64_t>(box->end()), kFromStart);
            Box* movie = reader.findBox(BoxType("moov"));
            if (movie == nullptr) throwBoxErrorCode(kErrorMoofWithoutMoov);
            m_movie = movie;
            reader.readTree(movie);
            readContent(movie, this, true);
            m_stream->seek(static_cast<int64_t>(back), kFromStart);
        }
        if (box->type() == BoxType("moov") && m_movie != nullptr) {
            if (box->start() != m_movie->start()) throwBoxErrorCode(kErrorSecondMoov);
            destroy(box);
            box = m_movie;
            addChild(box);
            return box;
        }
        reader.readTree(box);
        readContent(box, this, true);
    } catch (...) {
        destroy(box);
        throw;
    }
    addChild(box);
    return box;
}

Box* RootBox::getChild(size_t index) {
    while (index >= m_children.size()) {
        if (readNextTopLevelBox() == nullptr) return nullptr;
    }
    return m_children[index];
}

Box* RootBox::FindMovie() {
    while (m_movie == nullptr && readNextTopLevelBox() != nullptr) {
    }
    return m_movie;
}

Box* RootBox::getMovieHeader() {
    Box* movie = FindMovie();
    if (movie == nullptr) return nullptr;
    for (size_t i = 0; Box* child = movie->getChild(i); ++i) {
        if (child->type() == BoxType("mvhd")) return child;
    }
    return nullptr;
}

Box* RootBox::findMovieExtends() {
    Box* movie = FindMovie();
    if (movie == nullptr) return nullptr;
    for (size_t i = 0; Box* child = movie->getChild(i); ++i) {
        if (child->type() == BoxType("mvex")) return child;
    }
    return nullptr;
}

TrackFragmentBox* RootBox::findTrackFragment(uint32_t trackID) {
    for (size_t i = m_children.size(); i-- > 1;) {
        Box* moof = m_children[i];
        if (moof->type() != BoxType("moof")) continue;
        for (size_t j = moof->childCount(); j-- > 0;) {
            auto* traf = dynamic_cast<TrackFragmentBox*>(moof->getChild(j));
            if (traf != nullptr && traf->header() != nullptr && traf->header()->trackID() == trackID) return traf;
        }
    }
    return nullptr;
}

}  // namespace vlnr::z4v
