#pragma once

#include "media/boxes/Box.h"

namespace vlnr::z4v {

class TrackFragmentBox;

// Turns a header into a box object of its class.
class BoxFactory {
public:
    virtual Box* createBox(ByteStream* stream, BoxHeader& header, BoxAllocator* allocator);
    virtual ~BoxFactory() = default;
    static BoxFactory* defaultFactory();
};

// Reads box structures: headers, the objects made of them and their trees of children.
class BoxReader {
public:
    BoxReader(ByteStream* stream, BoxAllocator* allocator, BoxFactory* factory)
        : m_stream(stream), m_allocator(allocator), m_factory(factory ? factory : BoxFactory::defaultFactory()) {}

    Box* readNextBox();
    Box* findBox(uint32_t type);
    void readTree(Box* box);

private:
    Box* Create(BoxHeader* header);

    ByteStream* m_stream;
    BoxAllocator* m_allocator;
    BoxFactory* m_factory;
    uint32_t m_depth = 0;
};

// A file's top-level boxes, read one at a time when asked for.
class RootBox : public Box {
public:
    RootBox(ByteStream* stream, BoxAllocator* allocator, BoxFactory* factory);
    ~RootBox() override;

    Box* getChild(size_t index) override;
    void addChild(Box* child) override;
    Box* readNextTopLevelBox();
    Box* getMovieHeader();
    Box* findMovieExtends();
    // The newest 'traf' of the track among the fragments read so far (the first child is not examined).
    TrackFragmentBox* findTrackFragment(uint32_t trackID);

    Box* movie() const { return m_movie; }
    Box* xmp() const { return m_xmp; }

private:
    Box* FindMovie();
    bool MovieIsChild() const;

    Box* m_movie = nullptr;
    Box* m_xmp = nullptr;
    BoxFactory* m_factory;
    bool m_ended = false;
    bool m_reading = false;
};

}  // namespace vlnr::z4v
