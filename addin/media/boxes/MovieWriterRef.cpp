#include "media/boxes/Recording.h"

namespace vlnr::z4v {

// The release of one shared reference of a movie writer: the last one destroys the writer. It
// lives with the handles that call it, since a library below the recorder cannot call up into it.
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
