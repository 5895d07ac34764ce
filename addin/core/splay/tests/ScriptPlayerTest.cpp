// A movie loaded from a complete buffer: its header, dictionary and timeline, the walk forwards
// and back with the actions of the right frames, labels, and broken or refused content.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"
#include "core/splay/FontAlignZones.h"
#include "core/splay/FontGlyphTable.h"
#include "core/splay/SParser.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/SymbolClassMap.h"
#include "dwz/DwzFontWriter.h"
#include "dwz/DwzJson.h"
#include "dwz/DwzScenes.h"
#include "dwz/DwzWriter.h"
#include "platform/PlayerTrace.h"
#include <zlib.h>

namespace {

std::vector<uint8_t> ReadFile(const std::string& name) {
    std::ifstream in(std::string(SPLAY_TEST_DATA) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The first byte of each action block the timeline hands over, by frame.
struct ActionLog {
    std::vector<std::pair<int32_t, uint8_t>> runs;

    static void Entry(void* context, ScriptThread* thread, const uint8_t* actions, int32_t length) {
        ASSERT_GT(length, 0);
        static_cast<ActionLog*>(context)->runs.emplace_back(thread->CurrentFrame() + 1, actions[0]);
    }
    std::vector<std::pair<int32_t, uint8_t>> Take() {
        std::vector<std::pair<int32_t, uint8_t>> out;
        out.swap(runs);
        return out;
    }
};

using Runs = std::vector<std::pair<int32_t, uint8_t>>;
constexpr uint8_t kGoto = 0x81;
constexpr uint8_t kGotoLabel = 0x8C;

void Load(ScriptPlayer* movie, const std::vector<uint8_t>& bytes, size_t block = 0) {
    movie->SetExpectedLength(static_cast<int32_t>(bytes.size()));
    if (block == 0) block = bytes.size();
    for (size_t at = 0; at < bytes.size(); at += block)
        ASSERT_TRUE(movie->PushData(bytes.data() + at, static_cast<int32_t>(std::min(block, bytes.size() - at)), 1));
    movie->FinishData();
    movie->SetDataComplete(true, 8);
}

class ThreeFrameMovieTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ThreeFrameMovieTest, LoadsPlaysAndSeeks) {
    std::vector<uint8_t> bytes = ReadFile(GetParam());
    ASSERT_FALSE(bytes.empty());
    // The committed file is what the writer makes today, from its JSON source too.
    bool zlib = std::string(GetParam()).find("zlib") != std::string::npos;
    EXPECT_EQ(bytes, MakeDwzScene("three-frames", zlib));
    if (!zlib) {
        std::vector<uint8_t> json = ReadFile("three_frames.json");
        std::string error;
        EXPECT_EQ(DwzFromJson(std::string(json.begin(), json.end()), &error), bytes) << error;
    }

    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    ActionLog log;
    movie.SetActionEntry(&ActionLog::Entry, &log);
    Load(&movie, bytes, 7);
    SObject* root = display.Root();
    EXPECT_EQ(root->m_thread, &movie);
    // The square at depth 1: where each frame puts it, or absent.
    auto squareAt = [&](int32_t tx, int32_t ty) {
        SObject* o = root->FindChild(1);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(display.CountChildren(root), 1);
        EXPECT_EQ(o->m_character, movie.FindCharacter(1));
        EXPECT_EQ(o->m_type, SCharacter::kShape);
        EXPECT_EQ(o->m_matrix.tx, tx);
        EXPECT_EQ(o->m_matrix.ty, ty);
    };

    EXPECT_EQ(movie.ContentType(), kContentMovie);
    EXPECT_TRUE(movie.HeaderRead());
    EXPECT_EQ(movie.GetDwzVersion(), 8);
    EXPECT_EQ(movie.FrameRect(), (SRECT{0, 11000, 0, 8000}));
    EXPECT_DOUBLE_EQ(movie.FrameRate(), 12.0);
    EXPECT_EQ(movie.FrameCount(), 3);
    EXPECT_EQ(movie.FramesLoaded(), 3);
    EXPECT_EQ(movie.BytesLoaded(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(movie.BackgroundColor(), 0x336699u);
    EXPECT_FALSE(movie.ScriptsRunInVM());
    EXPECT_EQ(movie.LoadStatus(), 0);

    // Frame 0 is drawn once loaded; its defines are in the dictionary.
    EXPECT_EQ(movie.CurrentFrame(), 0);
    EXPECT_EQ(log.Take(), (Runs{{0, kGoto}}));
    SCharacter* square = movie.FindCharacter(1);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->type, SCharacter::kShape);
    EXPECT_EQ(square->tagCode, kTagDefineShape3);
    EXPECT_EQ(square->bounds, (SRECT{0, 2000, 0, 2000}));
    EXPECT_GT(square->dataLength, 0);
    squareAt(1000, 1000);
    EXPECT_EQ(movie.CreateCharacter(1), nullptr);
    SCharacter* made = movie.CreateCharacter(-7);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(movie.FindCharacter(-7), made);
    EXPECT_EQ(movie.FindCharacter(0xFFF9), made);  // ids are signed 16-bit

    // Playing runs every frame's actions and loops.
    movie.AdvanceFrame();
    squareAt(5000, 3000);
    movie.AdvanceFrame();
    EXPECT_EQ(movie.CurrentFrame(), 2);
    EXPECT_EQ(display.CountChildren(root), 0);
    EXPECT_EQ(log.Take(), (Runs{{2, kGotoLabel}}));
    movie.AdvanceFrame();
    EXPECT_EQ(movie.CurrentFrame(), 0);
    squareAt(1000, 1000);
    EXPECT_EQ(log.Take(), (Runs{{0, kGoto}}));

    // Seeks run only the target frame's actions, backwards as forwards.
    movie.GotoFrame(2);
    EXPECT_EQ(log.Take(), (Runs{{2, kGotoLabel}}));
    movie.GotoFrame(movie.FindLabel("middle", 0, true));
    EXPECT_EQ(movie.CurrentFrame(), 1);
    squareAt(5000, 3000);
    EXPECT_EQ(log.Take(), Runs{});
    movie.GotoFrame(0);
    EXPECT_EQ(movie.CurrentFrame(), 0);
    squareAt(1000, 1000);
    EXPECT_EQ(log.Take(), (Runs{{0, kGoto}}));
    movie.GotoFrame(99);
    EXPECT_EQ(movie.CurrentFrame(), 2);
    EXPECT_EQ(movie.FindCharacter(1), square);  // walking again defines nothing twice

    // Labels.
    EXPECT_EQ(movie.FindLabel("intro", 0, true), 0);
    EXPECT_EQ(movie.FindLabel("intro", 1, true), -1);
    EXPECT_EQ(movie.FindLabel("END", 0, true), -1);
    EXPECT_EQ(movie.FindLabel("END", 0, false), 2);
    EXPECT_EQ(movie.FindLabel("nowhere", 0, false), -1);
    EXPECT_STREQ(movie.GetFrameLabel(1), "middle");
    EXPECT_EQ(movie.GetFrameLabel(3), nullptr);
    EXPECT_EQ(movie.CurrentFrame(), 2);  // label searches leave the timeline where it is

    // Stop and play; without the loop bit the last frame stops the timeline, and playing again
    // from there starts at frame 0.
    movie.StopPlay();
    movie.AdvanceFrame();
    EXPECT_EQ(movie.CurrentFrame(), 2);
    log.Take();
    movie.SetFlags(movie.Flags() & ~ScriptThread::kLoop);
    movie.GotoFrame(1);
    movie.Play();
    EXPECT_EQ(movie.CurrentFrame(), 1);
    movie.AdvanceFrame();
    EXPECT_EQ(movie.CurrentFrame(), 2);
    movie.AdvanceFrame();
    EXPECT_EQ(movie.CurrentFrame(), 2);
    EXPECT_EQ(movie.Flags() & ScriptThread::kPlaying, 0);
    movie.Play();
    EXPECT_EQ(movie.CurrentFrame(), 0);
    squareAt(1000, 1000);
    EXPECT_EQ(log.Take(), (Runs{{2, kGotoLabel}, {0, kGoto}}));
    EXPECT_FALSE(player.abortStatus());
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, ThreeFrameMovieTest,
                         ::testing::Values("three_frames.dwz", "three_frames_zlib.dwz"));

// Scale-9 grid tags: the grid of a defined character is kept and handed to each object placed of
// it (again when the timeline comes back to its frame); a grid before its character, without
// width, of no character, or cut by its tag's end changes nothing.
TEST(ScalingGridTagTest, DefinedCharactersKeepTheirGridsForTheObjectsPlaced) {
    static std::vector<std::pair<SObject*, SRECT>> given;
    given.clear();
    DisplayList::s_hooks.characterGrid = [](SObject* object, const SRECT& grid) { given.emplace_back(object, grid); };
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    Load(&movie, ReadFile("scaling_grids.dwz"));
    const SRECT grid{200, 1800, 200, 1800};
    SCharacter* square = movie.FindCharacter(1);
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->scalingGrid, grid);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].first, display.Root()->FindChild(1));
    EXPECT_EQ(given[0].second, grid);
    // Moves and removals give nothing; placed again after the loop round, the new object gets it.
    movie.GotoFrame(1);
    movie.GotoFrame(2);
    EXPECT_EQ(given.size(), 1u);
    movie.GotoFrame(0);
    ASSERT_EQ(given.size(), 2u);
    EXPECT_EQ(given[1].first, display.Root()->FindChild(1));
    EXPECT_EQ(given[1].second, grid);
    DisplayList::s_hooks.characterGrid = nullptr;
}

// Frame 0, then a tag whose long length reaches far past the declared end.
std::vector<uint8_t> BrokenMovie() {
    DwzWriter w(8, SRECT{0, 100, 0, 100}, 12 << 8);
    w.FrameLabel("one");
    w.ShowFrame();
    w.Tag(kTagDoAction, {0x07, 0x00}, true);
    w.FrameLabel("two");
    w.ShowFrame();
    std::vector<uint8_t> bytes = w.Finish(false);
    // The DoAction's u32 length sits 2 bytes after its header, which follows label and frame.
    size_t header = bytes.size() - 2 /*End*/ - 2 /*ShowFrame*/ - 6 /*"two"*/ - 8 /*DoAction*/;
    EXPECT_EQ(bytes[header], 0x3F);
    bytes[header + 2] = 0xF0;
    bytes[header + 3] = 0xFF;
    bytes[header + 4] = 0xFF;
    bytes[header + 5] = 0x7F;
    return bytes;
}

TEST(ScriptPlayerTest, ABrokenTagStreamStopsWithTheFailureStateAndAbortsThePlayer) {
    std::vector<uint8_t> bytes = BrokenMovie();
    CorePlayer player;
    ScriptPlayer movie(&player);
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    Load(&movie, bytes);
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Warning: corrupted DWZ\n"), 1);
    EXPECT_EQ(movie.LoadStatus(), ScriptThread::kLoadBroken);
    EXPECT_TRUE(movie.IsCorrupt());
    EXPECT_TRUE(player.abortStatus());
    EXPECT_EQ(movie.CurrentFrame(), -1);
    movie.GotoFrame(1);
    movie.AdvanceFrame();
    EXPECT_EQ(movie.CurrentFrame(), -1);

    // A label search over the same stream: found before the damage, -1 and an abort at it.
    CorePlayer other;
    ScriptPlayer again(&other);
    again.SetExpectedLength(static_cast<int32_t>(bytes.size()));
    again.PushData(bytes.data(), static_cast<int32_t>(bytes.size()), 1);
    again.FinishData();
    EXPECT_EQ(again.FindLabel("one", 0, true), 0);
    EXPECT_EQ(again.FindLabel("two", 0, true), -1);
    EXPECT_TRUE(other.abortStatus());
}

TEST(ScriptPlayerTest, RefusedMoviesFailToLoad) {
    std::vector<uint8_t> good = MakeDwzScene("three-frames", false);
    std::vector<uint8_t> packed = MakeDwzScene("three-frames", true);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"only a signature", {'D', 'W', 'Z', 8}},
        {"a length below the header", {'D', 'W', 'Z', 8, 5, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 10)},
        {"a stream that is not zlib", {'D', 'W', 'C', 8, 40, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"an inflated stream shorter than declared", packed},
    };
    cases.back().bytes[4] += 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CorePlayer player;
        ScriptPlayer movie(&player);
        movie.PushData(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), 1);
        movie.FinishData();
        movie.SetDataComplete(false, 8);
        EXPECT_EQ(movie.LoadStatus(), ScriptThread::kLoadFailed);
        EXPECT_FALSE(movie.HeaderRead());
        EXPECT_EQ(movie.CurrentFrame(), -1);
        EXPECT_EQ(movie.GetDwzVersion(), ScriptPlayer::kUnknownVersion);
    }
}

TEST(ScriptPlayerTest, ContentIsToldByItsFirstBytes) {
    const std::pair<std::string, int32_t> cases[] = {
        {"DWZ\x08", kContentMovie},
        {"DWC\x0A", kContentMovie},
        {"\xFF\xD8\xFF\xE0", kContentJpeg},
        {"ID3\x04", kContentMp3Id3},
        {"\xFF\xFB\x90\x00", kContentMp3Frame},
        {"\x89PNG\r\n\x1a\n", kContentPng},
        {"GIF89a", kContentGif},
        {"II\xBC\x01", kContentJpegXr},
        {"QRX\x00", kContentTexture},
        {"<htm", kContentUnknown},
        {"\xFF", kContentUnknown},
    };
    for (const auto& [bytes, type] : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(ScriptPlayer::SniffContent(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<int32_t>(bytes.size())),
                  type);
        ScriptPlayer movie(nullptr);
        movie.PushData(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), 1);
        movie.FinishData();
        EXPECT_EQ(movie.ContentType(), type);
        EXPECT_FALSE(movie.HeaderRead());
    }
}

TEST(ScriptPlayerTest, TheHandleOutlivesItsMovie) {
    ScriptPlayer* movie = new ScriptPlayer(nullptr);
    ScriptPlayerHandle* handle = movie->GetHandle();
    EXPECT_EQ(movie->GetHandle(), handle);
    handle->Release();
    EXPECT_EQ(handle->player, movie);
    delete movie;
    EXPECT_EQ(handle->player, nullptr);
    handle->Release();  // the last: ASan tells a leak or a double free
}

struct CountingClassOwner : SymbolClassOwner {
    std::vector<void*> released;
    void ReleaseSymbolClass(void* cls) override { released.push_back(cls); }
    void SymbolClassMapGone(SymbolClassMap*) override {}
};

// A character let go gives up its class binding (both ways) and what its type holds; one of
// another type keeps its data.
TEST(ScriptPlayerTest, ReleasedCharactersLetGoOfTheirClassAndTypeResources) {
    CountingClassOwner owner;
    ScriptPlayer movie(nullptr);
    SymbolClassMap* classes = movie.MakeSymbolClasses(&owner);
    int key = 0, cls = 0;
    SCharacter* bitmap = movie.CreateCharacter(3);
    bitmap->type = SCharacter::kBitmapObject;
    bitmap->bitmap = std::make_unique<SBitmap>();
    ASSERT_TRUE(classes->Bind(bitmap, &key, &cls));
    SCharacter* video = movie.CreateCharacter(4);
    video->type = SCharacter::kVideo;
    video->videoFrames.resize(3);
    static const uint8_t kBody[] = {1, 2};
    SCharacter* shape = movie.CreateCharacter(5);
    shape->data = kBody;
    shape->dataLength = 2;

    movie.ReleaseTypeResources(bitmap);
    EXPECT_FALSE(bitmap->hasClass);
    EXPECT_EQ(classes->ClassOf(bitmap), nullptr);
    EXPECT_EQ(classes->CharacterOf(&key), nullptr);
    EXPECT_EQ(owner.released, std::vector<void*>{&cls});
    EXPECT_EQ(bitmap->bitmap, nullptr);
    movie.ReleaseTypeResources(video);
    EXPECT_TRUE(video->videoFrames.empty());
    movie.ReleaseTypeResources(shape);
    EXPECT_EQ(shape->data, kBody);
    // Freed with the movie after this: nothing is let go twice.
}

// A compressed movie of `zeros` zero bytes after its header, that says it holds `declared`.
std::vector<uint8_t> CompressedZeros(int64_t zeros, uint32_t declared) {
    std::vector<uint8_t> out = {'D',
                                'W',
                                'C',
                                8,
                                static_cast<uint8_t>(declared),
                                static_cast<uint8_t>(declared >> 8),
                                static_cast<uint8_t>(declared >> 16),
                                static_cast<uint8_t>(declared >> 24)};
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    const std::vector<uint8_t> block(1 << 20, 0);
    uint8_t chunk[1 << 16];
    for (int64_t left = zeros;;) {
        const int64_t take = std::min<int64_t>(left, static_cast<int64_t>(block.size()));
        left -= take;
        z.next_in = const_cast<uint8_t*>(block.data());
        z.avail_in = static_cast<uInt>(take);
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            rc = deflate(&z, flush);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

int64_t PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(ScriptPlayerTest, ACompressedMovieInflatesNoFurtherThanItsDeclaredLengthAndTheLoadLimit) {
    // 1,000 MiB of zeros in about 1 MB: a body that holds an empty header and an end tag.
    constexpr int64_t kZeros = int64_t{1000} << 20;
    constexpr uint32_t kHeader = 8;
    const std::vector<uint8_t> bomb = CompressedZeros(kZeros, static_cast<uint32_t>(kZeros + kHeader));
    ASSERT_LT(bomb.size(), 2u << 20);
    std::vector<uint8_t> small = bomb;
    constexpr uint32_t kSmall = 64 * 1024;
    for (int i = 0; i < 4; ++i) small[4 + i] = static_cast<uint8_t>(kSmall >> (8 * i));
    const int64_t peakBefore = PeakResidentKiB();

    // The declared length beyond what a load may hold: refused with a trace, nothing inflated.
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    CorePlayer player;
    ScriptPlayer refused(&player);
    refused.PushData(bomb.data(), static_cast<int32_t>(bomb.size()), 1);
    refused.FinishData();
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(refused.LoadStatus(), ScriptThread::kLoadFailed);
    EXPECT_FALSE(refused.HeaderRead());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("more than the") != std::string::npos; }),
              1);

    // A small declared length over the same stream: inflating stops there and the movie loads.
    ScriptPlayer cut(&player);
    cut.PushData(small.data(), static_cast<int32_t>(small.size()), 1);
    cut.FinishData();
    EXPECT_TRUE(cut.HeaderRead());
    EXPECT_EQ(cut.ScriptLength(), static_cast<int32_t>(kSmall));

    // Neither load came near the stream's inflated size in memory.
    EXPECT_LT(PeakResidentKiB() - peakBefore, 64 * 1024);
}

TEST(ScriptPlayerTest, AMovieMakesNoMoreDisplayObjectsThanItsBudget) {
    // 20 sprites that each place the next twice: 2^20 objects in the first frame unbounded.
    const std::vector<uint8_t> bytes = ReadFile("movie-fanout-2x20.dwz");
    ASSERT_FALSE(bytes.empty());
    const int64_t peakBefore = PeakResidentKiB();
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) {
        if (std::string(line).find("display object limit") != std::string::npos) lines.emplace_back(line);
    });
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    Load(&movie, bytes);
    const int32_t limit = movie.DisplayObjectLimit();
    EXPECT_EQ(limit, ScriptPlayer::kDisplayObjectsFloor +
                         ScriptPlayer::kDisplayObjectsPerByte * static_cast<int32_t>(bytes.size()));
    for (int32_t step = 0; step < 4; ++step) {
        movie.AdvanceFrame();
        EXPECT_LE(movie.LiveDisplayObjects(), limit);
    }
    SetPlayerTraceObserver(nullptr);
    EXPECT_GT(movie.LiveDisplayObjects(), 0);
    EXPECT_GT(movie.RefusedPlacements(), 0);
    // One trace per frame step that refused, not one per refusal.
    EXPECT_GE(lines.size(), 1u);
    EXPECT_LE(lines.size(), 5u);
    EXPECT_LT(PeakResidentKiB() - peakBefore, 256 * 1024);
}

TEST(ScriptPlayerTest, TheDisplayObjectBudgetFollowsTheObjectsThatLive) {
    // Clips in one sprite at their own depths: the budget counts what lives, so removed clips
    // free their places, and a frame step's placements start again at the next step.
    std::vector<uint8_t> bytes = MakeDwzScene("sprite-clips", false);
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    Load(&movie, bytes);
    movie.AdvanceFrame();
    const int32_t live = movie.LiveDisplayObjects();
    ASSERT_GT(live, 0);
    ASSERT_GT(movie.CountChildTimelines(), 0);
    SObject* first = movie.ChildTimeline(0)->RootObject();
    SObject* copy = movie.DuplicateClip(first, "copy", 5000);
    ASSERT_NE(copy, nullptr);
    EXPECT_GT(movie.LiveDisplayObjects(), live);
    EXPECT_TRUE(movie.RemoveClip(copy));
    EXPECT_EQ(movie.LiveDisplayObjects(), live);
    EXPECT_EQ(movie.RefusedPlacements(), 0);
}

TEST(ScriptPlayerTest, CompletionIsTracedAndAVersionBelowOneIsAFault) {
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    ScriptPlayer movie(nullptr);
    movie.SetURL("file:///m.dwz");
    movie.SetDataComplete(true, 0);
    SetPlayerTraceObserver(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "SetDataComplete(success=true len=0) for file:///m.dwz\n");
    EXPECT_EQ(lines[1].rfind("Assert failed: ", 0), 0u);
}

TEST(ScriptPlayerTest, FontsAreFoundByNameAndStyle) {
    DwzWriter w(8, SRECT{0, 100, 0, 100}, 12 << 8);
    auto font = [](uint16_t id, uint8_t flags, const std::string& name) {
        DwzBitWriter b;
        b.PutU16(id);
        b.PutU8(flags);
        b.PutU8(0);
        b.PutU8(static_cast<uint8_t>(name.size()));
        for (char c : name) b.PutU8(static_cast<uint8_t>(c));
        b.PutU16(0);  // no glyphs
        return b.Take();
    };
    w.Tag(kTagDefineFont2, font(3, 0, "Serif"));
    w.Tag(kTagDefineFont3, font(4, kFontBold | kFontItalic, "Serif"));
    w.ShowFrame();
    std::vector<uint8_t> bytes = w.Finish(false);
    ScriptPlayer movie(nullptr);
    Load(&movie, bytes);
    ASSERT_NE(movie.FindFont("serif", 0), nullptr);
    EXPECT_EQ(movie.FindFont("serif", 0)->id, 3);
    EXPECT_EQ(movie.FindFont("Serif", kFontBold | kFontItalic)->id, 4);
    EXPECT_EQ(movie.FindFont("Serif", kFontBold), nullptr);
    EXPECT_NE(movie.FindFontByName("SERIF"), nullptr);
    EXPECT_EQ(movie.FindFontByName("Sans"), nullptr);
}

}  // namespace

namespace {

TEST(ScriptPlayerFontTest, GlyphsOfDejaVuLoadAndWalk) {
    std::string error;
    std::vector<uint8_t> body = DwzFontBody(7, kDejaVuSansPath, "DejaVu Sans", kFontBold, u"AB", &error);
    ASSERT_EQ(error, "");
    DwzWriter w(8, SRECT{0, 100, 0, 100}, 12 << 8);
    w.Tag(kTagDefineFont3, body);
    w.ShowFrame();
    ScriptPlayer movie(nullptr);
    Load(&movie, w.Finish(true));
    SCharacter* font = movie.FindFont("DejaVu Sans", kFontBold);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->type, SCharacter::kFont);
    EXPECT_EQ(font->tagCode, kTagDefineFont3);
    ASSERT_TRUE(font->fontFlags & kFontWideOffsets);

    // The glyph count, the offset table, the glyphs and the code table, as DwzFormat.md has them.
    SParser p;
    p.Attach(font->data, 0, font->dataLength);
    ASSERT_EQ(p.GetWord(), 2);
    int32_t table = p.Pos();
    uint32_t offsets[3] = {p.GetDWord(), p.GetDWord(), p.GetDWord()};
    int32_t curves[2] = {0, 0};
    for (int g = 0; g < 2; ++g) {
        SShapeParser shape;
        shape.Init(&movie, nullptr, font->data, table + static_cast<int32_t>(offsets[g]),
                   static_cast<int32_t>(offsets[g + 1] - offsets[g]), nullptr);
        SShapeEdge e;
        int32_t edges = 0;
        int32_t result;
        while ((result = shape.GetEdge(&e)) != SShapeParser::kShapeEnd) {
            if (result != 0) continue;
            ++edges;
            curves[g] += e.curved;
            // Inside the em, above the baseline (y down).
            EXPECT_GE(e.anchorX, 0);
            EXPECT_LE(e.anchorX, kDwzFontEmUnits);
            EXPECT_LE(e.anchorY, 0);
            EXPECT_GE(e.anchorY, -kDwzFontEmUnits);
        }
        EXPECT_FALSE(shape.Failed());
        EXPECT_GT(edges, 3);
    }
    EXPECT_EQ(curves[0], 0);  // A is all straight
    EXPECT_GT(curves[1], 0);  // B is not
    p.SetPos(table + static_cast<int32_t>(offsets[2]));
    EXPECT_EQ(p.GetWord(), 'A');
    EXPECT_EQ(p.GetWord(), 'B');
    EXPECT_EQ(p.Pos(), p.End());

    std::string missing;
    EXPECT_TRUE(DwzFontBody(1, "/nonexistent.ttf", "x", 0, u"A", &missing).empty());
    EXPECT_EQ(missing, "cannot open /nonexistent.ttf");
}

}  // namespace

// Anti-aliasing settings tags: a text's record is its body after the id, over the movie's data
// (the last tag for a character wins); a tag naming no character, or too short for an id, is
// dropped.
TEST(TextSettingsTagTest, ATextKeepsTheBodyOfItsLastSettingsRecord) {
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    Load(&movie, ReadFile("text_settings.dwz"));
    const SCharacter* field = movie.FindCharacter(1);
    ASSERT_NE(field, nullptr);
    ASSERT_EQ(field->type, SCharacter::kEditText);
    ASSERT_NE(field->textSettings, nullptr);
    ASSERT_EQ(field->textSettingsLength, 1);
    EXPECT_EQ(field->textSettings[0], 0x40);
    EXPECT_GE(field->textSettings, movie.ScriptData());
    EXPECT_LE(field->textSettings + 1, movie.ScriptData() + movie.ScriptLength());
    EXPECT_EQ(movie.FindCharacter(9), nullptr);
}

// Alignment-zones tags: a font keeps the zones of the first tag read for it, by code; a tag short
// of a record for each glyph, or with a record of another zone count, leaves the font without
// zones; a tag naming no character, or too short for an id, is dropped.
TEST(FontAlignZonesTagTest, AFontKeepsTheZonesOfItsFirstWholeTag) {
    CorePlayer player;
    DisplayList display(&player);
    ScriptPlayer movie(&player);
    movie.SetDisplayList(&display, true);
    Load(&movie, ReadFile("font_zones.dwz"));
    const SCharacter* zoned = movie.FindCharacter(1);
    ASSERT_NE(zoned, nullptr);
    ASSERT_NE(zoned->alignZones, nullptr);
    EXPECT_EQ(zoned->alignZones->size(), 2u);
    const FontZoneWords* a = zoned->alignZones->Find('A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->origins, 0xC4004000u);  // x origin low, y origin high
    EXPECT_EQ(a->extents, 0x50004C00u);  // x width low, y height high
    EXPECT_EQ(a->flags, FontAlignZones::kXZone | FontAlignZones::kYZone);
    const FontZoneWords* b = zoned->alignZones->Find('B');
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->origins, 0x4100u);
    EXPECT_EQ(b->extents, 0x4D00u);
    EXPECT_EQ(b->flags, FontAlignZones::kXZone);  // the mask's other bits are not flags
    EXPECT_EQ(zoned->alignZones->Find('C'), nullptr);
    for (int16_t refused : {2, 3}) {
        const SCharacter* font = movie.FindCharacter(refused);
        ASSERT_NE(font, nullptr) << refused;
        EXPECT_EQ(font->type, SCharacter::kFont);
        EXPECT_EQ(font->alignZones, nullptr) << refused;
    }
    EXPECT_EQ(movie.FindCharacter(9), nullptr);
}
