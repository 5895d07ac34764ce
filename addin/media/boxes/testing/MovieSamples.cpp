#include "media/boxes/testing/MovieSamples.h"

#include <memory>

#include "media/boxes/BoxReader.h"
#include "media/boxes/MediaBoxes.h"
#include "media/boxes/MovieBoxes.h"
#include "media/boxes/SampleDescriptionBox.h"
#include "media/boxes/SampleTableBoxes.h"
#include "media/boxes/SampleTimingBoxes.h"
#include "media/boxes/TrackBoxes.h"

using namespace vlnr::z4v;

std::vector<MovieTrack> readMovieSamples(MediaFile* file) {
    MediaFileStream stream(file);
    RootBox root(&stream, nullptr, nullptr);
    for (size_t i = 0; root.getChild(i) != nullptr; ++i) {
    }
    std::vector<MovieTrack> tracks;
    auto* movie = dynamic_cast<MovieBox*>(root.movie());
    if (movie == nullptr) return tracks;
    for (Box* box : movie->tracks()) {
        auto* trak = dynamic_cast<TrackBox*>(box);
        MovieTrack t;
        t.handler = trak->getHandlerType();
        t.timescale = trak->media()->getTimescale();
        SampleTableBox* stbl = trak->media()->sampleTable();
        SampleDescription* d = stbl->descriptions()->entries().at(0)->getDescription();
        t.decoderBox = d->config;
        if (auto* v = dynamic_cast<VideoSampleDescription*>(d)) {
            t.width = v->width;
            t.height = v->height;
        }
        if (auto* a = dynamic_cast<AudioSampleDescription*>(d)) {
            t.channels = a->channelCount;
            t.sampleRate = a->sampleRate;
        }
        const std::vector<uint64_t>& chunks =
            stbl->largeChunkOffsets() ? stbl->largeChunkOffsets()->offsets() : stbl->chunkOffsets()->offsets();
        std::unique_ptr<SampleSizeIterator> size(stbl->sampleSizes()->createSampleSizeIterator(1));
        uint32_t number = 1;
        for (uint32_t chunk = 1; chunk <= chunks.size(); ++chunk) {
            const ChunkCursor c = stbl->sampleToChunk()->findChunkRun(number);
            uint64_t at = chunks[chunk - 1];
            for (uint32_t k = 0; k < c.samplesLeftInChunk && size->isValid(); ++k, ++number, size->next()) {
                t.samples.push_back({at, size->value(), 0, 0, stbl->syncSamples() == nullptr});
                at += size->value();
            }
        }
        size_t n = 0;
        for (const TimeToSampleEntry& e : stbl->timeToSample()->entries()) {
            for (uint32_t k = 0; k < e.sampleCount && n < t.samples.size(); ++k) {
                t.samples[n++].dts = e.startDecodeTime + uint64_t{k} * e.sampleDelta;
            }
            t.span = e.startDecodeTime + uint64_t{e.sampleCount} * e.sampleDelta;
        }
        n = 0;
        if (stbl->compositionOffsets() != nullptr) {
            for (const CompositionOffsetEntry& e : stbl->compositionOffsets()->entries()) {
                for (uint32_t k = 0; k < e.sampleCount && n < t.samples.size(); ++k)
                    t.samples[n++].cts = e.sampleOffset;
            }
        }
        if (stbl->syncSamples() != nullptr) {
            for (uint32_t s : stbl->syncSamples()->samples()) t.samples.at(s - 1).key = true;
        }
        tracks.push_back(std::move(t));
    }
    return tracks;
}
