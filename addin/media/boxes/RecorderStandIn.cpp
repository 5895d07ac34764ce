#include "media/boxes/Recording.h"

namespace vlnr::z4v {

// The recorder owns this release in the application; the box library keeps its own until the
// recorder's code is here to provide it.
void releaseMovieWriterRef(uint32_t*& count, MovieWriter**& cell) {
    if (count == nullptr) return;
    if (*count <= 1) {
        delete count;
        if (cell != nullptr) {
            MovieWriter::destroy(*cell);
            delete cell;
        }
    } else {
        --*count;
    }
    count = nullptr;
    cell = nullptr;
}

}  // namespace vlnr::z4v
