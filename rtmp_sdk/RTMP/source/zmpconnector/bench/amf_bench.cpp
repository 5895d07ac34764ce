// AMF0 encode and decode of a typical command body and of a large object graph, and AMF3
// decode of a graph, beside librtmp's AMF0 encoder and AMF0 and AMF3 decoders on the same
// bytes. librtmp's decodes are run twice: as they are (their texts point into the input) and
// with the texts copied out, which is the work ours does. The library writes no AMF3, so
// there is no AMF3 encode to compare. At the end the medians of ours and the peer's and the
// ratio of our time over theirs are printed per payload (below 1: we are faster).

#include <benchmark/benchmark.h>
#include <librtmp/amf.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "zmpconnector/amf.h"
#include "zmpconnector/amf3.h"
#include "zmpconnector/valuepool.h"
#include "zmpconnector/zmpconnectorutilities.h"

using namespace zmp;

namespace {

using NsZmpCommon::NsAmf::TStrictArray;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------------
// One payload, built twice: as our value list and as librtmp's property list.

class Payload {
 public:
  std::shared_ptr<TValueList> m_Values = std::make_shared<TValueList>();
  AMFObject m_Rtmp{0, nullptr};
  std::size_t m_ValueCount = 0;

  ~Payload() { AMF_Reset(&m_Rtmp); }

  // Text that librtmp points into must outlive the payload.
  AVal text(const std::string& s) {
    m_Texts.push_back(s);
    return AVal{m_Texts.back().data(), static_cast<int>(m_Texts.back().size())};
  }

  // A value in both forms; `name` is empty for list entries.
  struct Both {
    std::shared_ptr<IPropertyValue> ours;
    AMFObjectProperty rtmp;
  };

  Both number(double v) {
    ++m_ValueCount;
    Both b{PropertyValue<double>::Create(v), {}};
    b.rtmp.p_type = AMF_NUMBER;
    b.rtmp.p_vu.p_number = v;
    return b;
  }
  Both string(const std::string& v) {
    ++m_ValueCount;
    Both b{PropertyValue<std::string>::Create(v), {}};
    b.rtmp.p_type = AMF_STRING;
    b.rtmp.p_vu.p_aval = text(v);
    return b;
  }
  Both boolean(bool v) {
    ++m_ValueCount;
    Both b{PropertyValue<bool>::Create(v), {}};
    b.rtmp.p_type = AMF_BOOLEAN;
    b.rtmp.p_vu.p_number = v ? 1 : 0;
    return b;
  }
  Both object(std::vector<std::pair<std::string, Both>> members) {
    ++m_ValueCount;
    auto list = std::make_shared<TNamedValueList>();
    Both b{PropertyValue<std::shared_ptr<TNamedValueList>>::Create(list), {}};
    b.rtmp.p_type = AMF_OBJECT;
    for (auto& [name, member] : members) {
      list->emplace_back(name, member.ours);
      member.rtmp.p_name = text(name);
      AMF_AddProp(&b.rtmp.p_vu.p_object, &member.rtmp);
    }
    return b;
  }
  Both strictArray(std::vector<Both> entries) {
    ++m_ValueCount;
    auto array = std::make_shared<TStrictArray>();
    array->m_Count = static_cast<std::uint32_t>(entries.size());
    Both b{PropertyValue<std::shared_ptr<TStrictArray>>::Create(array), {}};
    b.rtmp.p_type = AMF_STRICT_ARRAY;
    for (auto& entry : entries) {
      array->m_Values->push_back(entry.ours);
      AMF_AddProp(&b.rtmp.p_vu.p_object, &entry.rtmp);
    }
    return b;
  }
  void add(Both value) {
    m_Values->push_back(value.ours);
    AMF_AddProp(&m_Rtmp, &value.rtmp);
  }

 private:
  std::deque<std::string> m_Texts;
};

// The "_result" of a connect, as media servers send it.
Payload& commandPayload() {
  static Payload* payload = [] {
    auto* p = new Payload;
    p->add(p->string("_result"));
    p->add(p->number(1));
    p->add(p->object({{"zmsVer", p->string("ZMS/1,0,0,1")}, {"capabilities", p->number(31)}, {"mode", p->number(1)}}));
    p->add(p->object({{"level", p->string("status")},
                      {"code", p->string("NetConnection.Connect.Success")},
                      {"description", p->string("Connection succeeded.")},
                      {"objectEncoding", p->number(0)},
                      {"data", p->object({{"version", p->string("3,5,7,7009")}})},
                      {"clientid", p->number(1584259571)}}));
    return p;
  }();
  return *payload;
}

// A shared object's worth of user records.
Payload& graphPayload() {
  static Payload* payload = [] {
    auto* p = new Payload;
    std::vector<std::pair<std::string, Payload::Both>> users;
    for (int i = 0; i < 500; ++i) {
      users.emplace_back(
          "user" + std::to_string(i),
          p->object({{"id", p->number(i)},
                     {"name", p->string("participant number " + std::to_string(i))},
                     {"presenter", p->boolean(i % 7 == 0)},
                     {"roles", p->strictArray({p->string("attendee"), p->string(i % 2 ? "audio" : "video")})},
                     {"position", p->object({{"x", p->number(i * 1.5)}, {"y", p->number(-i)}})}}));
    }
    p->add(p->string("onSync"));
    p->add(p->object(std::move(users)));
    return p;
  }();
  return *payload;
}

Bytes ourBytes(Payload& payload) {
  auto buffer = NsZmpConnector::NsAmf::getSerializedUserArguments(payload.m_Values);
  Bytes out(buffer->Size());
  buffer->CopyTo(reinterpret_cast<std::byte*>(out.data()), buffer->Size());
  return out;
}

Bytes rtmpBytes(Payload& payload) {
  std::vector<char> out(1 << 20);
  char* end = out.data();
  for (int i = 0; i < payload.m_Rtmp.o_num; ++i) {
    end = AMFProp_Encode(&payload.m_Rtmp.o_props[i], end, out.data() + out.size());
  }
  return Bytes(out.data(), end);
}

std::shared_ptr<IByteBuffer> bufferOf(const Bytes& bytes) {
  auto buffer = IByteBuffer::Create(static_cast<unsigned>(bytes.size()), nullptr);
  buffer->CopyFrom(reinterpret_cast<const std::byte*>(bytes.data()), static_cast<unsigned>(bytes.size()));
  return buffer;
}

// A small AMF3 writer for the payloads below.
class Amf3Writer {
 public:
  Bytes m_Out;

  void u29(std::uint32_t v) {
    if (v < 0x80) {
      m_Out.push_back(static_cast<std::uint8_t>(v));
    } else if (v < 0x4000) {
      m_Out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 7)));
      m_Out.push_back(static_cast<std::uint8_t>(v & 0x7F));
    } else {
      m_Out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 14)));
      m_Out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> 7) & 0x7F)));
      m_Out.push_back(static_cast<std::uint8_t>(v & 0x7F));
    }
  }
  void text(const std::string& s) {
    u29(static_cast<std::uint32_t>(s.size() << 1 | 1));
    m_Out.insert(m_Out.end(), s.begin(), s.end());
  }
  void marker(std::uint8_t m) { m_Out.push_back(m); }
  void integer(std::uint32_t v) {
    marker(0x04);
    u29(v);
  }
  void string(const std::string& s) {
    marker(0x06);
    text(s);
  }
  void number(double v) {
    marker(0x05);
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int shift = 56; shift >= 0; shift -= 8) m_Out.push_back(static_cast<std::uint8_t>(bits >> shift));
  }
};

// AMF3: an array of records with sealed traits sent once and referenced after (librtmp reads
// neither arrays nor traits by reference: ours alone).
Bytes amf3Records(int records) {
  Amf3Writer w;
  w.marker(0x09);
  w.u29(static_cast<std::uint32_t>(records << 1 | 1));
  w.marker(0x01);  // no associative part
  for (int i = 0; i < records; ++i) {
    w.marker(0x0A);
    if (i == 0) {
      w.marker(0x33);  // three sealed members, in-line traits
      w.marker(0x01);  // anonymous
      w.text("id");
      w.text("name");
      w.text("score");
    } else {
      w.marker(0x01);  // traits 0
    }
    w.integer(static_cast<std::uint32_t>(i));
    w.string("participant number " + std::to_string(i));
    w.number(i * 0.25);
  }
  return w.m_Out;
}

// AMF3 in the form librtmp reads: one dynamic object of scalars (librtmp misreads nested
// objects: it looks for a second object marker), three members per record, all in line.
constexpr int kAmf3GraphRecords = 500;
constexpr std::size_t kAmf3GraphMembers = kAmf3GraphRecords * 3;
constexpr std::size_t kAmf3GraphValues = 1 + kAmf3GraphMembers;

Bytes amf3Graph() {
  Amf3Writer w;
  w.marker(0x0A);
  w.marker(0x0B);  // in-line traits, dynamic, no sealed members
  w.marker(0x01);  // anonymous
  for (int i = 0; i < kAmf3GraphRecords; ++i) {
    const std::string index = std::to_string(i);
    w.text("id" + index);
    w.integer(static_cast<std::uint32_t>(i));
    w.text("name" + index);
    w.string("participant number " + index);
    w.text("score" + index);
    w.number(i * 0.25);
  }
  w.marker(0x01);  // end of the dynamic members
  return w.m_Out;
}

// ---------------------------------------------------------------------------------------------

void setCounters(benchmark::State& state, std::size_t bytes, std::size_t values) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values));
}

void OursEncode(benchmark::State& state, Payload& payload) {
  const std::size_t size = ourBytes(payload).size();
  for (auto _ : state) {
    auto buffer = NsZmpConnector::NsAmf::getSerializedUserArguments(payload.m_Values);
    benchmark::DoNotOptimize(buffer);
  }
  setCounters(state, size, payload.m_ValueCount);
}

void RtmpEncode(benchmark::State& state, Payload& payload) {
  std::vector<char> out(1 << 20);
  std::size_t size = 0;
  for (auto _ : state) {
    char* end = out.data();
    for (int i = 0; i < payload.m_Rtmp.o_num; ++i) {
      end = AMFProp_Encode(&payload.m_Rtmp.o_props[i], end, out.data() + out.size());
    }
    size = static_cast<std::size_t>(end - out.data());
    benchmark::DoNotOptimize(end);
  }
  setCounters(state, size, payload.m_ValueCount);
}

void OursDecode(benchmark::State& state, Payload& payload) {
  auto buffer = bufferOf(ourBytes(payload));
  for (auto _ : state) {
    auto values = NsZmpConnector::NsAmf::getDeserializedUserArguments(buffer);
    benchmark::DoNotOptimize(values);
  }
  setCounters(state, buffer->Size(), payload.m_ValueCount);
}

void RtmpDecode(benchmark::State& state, Payload& payload) {
  const Bytes bytes = ourBytes(payload);
  for (auto _ : state) {
    AMFObject object{0, nullptr};
    const int used = AMF_Decode(&object, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    benchmark::DoNotOptimize(used);
    AMF_Reset(&object);
  }
  setCounters(state, bytes.size(), payload.m_ValueCount);
}

// librtmp's decode leaves its texts pointing into the input; ours must own them. The fair
// twin decodes with librtmp and then copies every name and string, as an owner would.
void copyTexts(const AMFObject& object, std::vector<std::string>& texts) {
  for (int i = 0; i < object.o_num; ++i) {
    const AMFObjectProperty& property = object.o_props[i];
    if (property.p_name.av_len > 0) texts.emplace_back(property.p_name.av_val, property.p_name.av_len);
    switch (property.p_type) {
      case AMF_STRING:
      case AMF_LONG_STRING:
        texts.emplace_back(property.p_vu.p_aval.av_val, property.p_vu.p_aval.av_len);
        break;
      case AMF_OBJECT:
      case AMF_ECMA_ARRAY:
      case AMF_STRICT_ARRAY:
        copyTexts(property.p_vu.p_object, texts);
        break;
      default:
        break;
    }
  }
}

void RtmpOwnedDecode(benchmark::State& state, Payload& payload) {
  const Bytes bytes = ourBytes(payload);
  // The list of copies keeps its room between runs: only the texts themselves cost.
  std::vector<std::string> texts;
  for (auto _ : state) {
    AMFObject object{0, nullptr};
    const int used = AMF_Decode(&object, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 0);
    texts.clear();
    copyTexts(object, texts);
    benchmark::DoNotOptimize(used);
    benchmark::DoNotOptimize(texts.data());
    AMF_Reset(&object);
  }
  setCounters(state, bytes.size(), payload.m_ValueCount);
}

void OursAmf3Records(benchmark::State& state) {
  const Bytes bytes = amf3Records(1000);
  auto buffer = bufferOf(bytes);
  for (auto _ : state) {
    std::shared_ptr<IPropertyValue> value;
    benchmark::DoNotOptimize(NsZmpConnector::NsAmf3::CAmf3Parser::parse(buffer, value));
  }
  setCounters(state, bytes.size(), 1 + 1000 * 4);
}

void OursAmf3Decode(benchmark::State& state, const Bytes& bytes) {
  auto buffer = bufferOf(bytes);
  for (auto _ : state) {
    std::shared_ptr<IPropertyValue> value;
    benchmark::DoNotOptimize(NsZmpConnector::NsAmf3::CAmf3Parser::parse(buffer, value));
  }
  setCounters(state, bytes.size(), kAmf3GraphValues);
}

void RtmpAmf3Decode(benchmark::State& state, const Bytes& bytes) {
  for (auto _ : state) {
    AMFObject object{0, nullptr};
    const int used = AMF3_Decode(&object, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 1);
    benchmark::DoNotOptimize(used);
    AMF_Reset(&object);
  }
  setCounters(state, bytes.size(), kAmf3GraphValues);
}

void RtmpOwnedAmf3Decode(benchmark::State& state, const Bytes& bytes) {
  std::vector<std::string> texts;
  for (auto _ : state) {
    AMFObject object{0, nullptr};
    const int used = AMF3_Decode(&object, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()), 1);
    texts.clear();
    copyTexts(object, texts);
    benchmark::DoNotOptimize(used);
    benchmark::DoNotOptimize(texts.data());
    AMF_Reset(&object);
  }
  setCounters(state, bytes.size(), kAmf3GraphValues);
}

// Many AMF3 values behind switch markers in one argument list: the cost must stay linear.
void OursAmf3ArgumentList(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  Bytes bytes;
  for (int i = 0; i < count; ++i) {
    const Bytes one{0x11, 0x06, 0x0B, 'v', 'a', 'l', 'u', 'e'};
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  auto buffer = bufferOf(bytes);
  for (auto _ : state) {
    auto values = NsZmpConnector::NsAmf::getDeserializedUserArguments(buffer);
    benchmark::DoNotOptimize(values);
  }
  setCounters(state, bytes.size(), static_cast<std::size_t>(count));
  state.SetComplexityN(count);
}

// What one body buffer costs by itself: part of every encode of ours, none of librtmp's, which
// writes into memory its caller provides.
void BufferCreate(benchmark::State& state) {
  const auto size = static_cast<unsigned>(ourBytes(commandPayload()).size());
  for (auto _ : state) {
    // As the encoder makes it: the block, and the buffer object from the value pool.
    auto buffer = NsZmpConnector::detail::makePooled<ByteBuffer>(size, new std::byte[size]);
    benchmark::DoNotOptimize(buffer);
  }
}

BENCHMARK(BufferCreate);
BENCHMARK_CAPTURE(OursEncode, command, commandPayload());
BENCHMARK_CAPTURE(RtmpEncode, command, commandPayload());
BENCHMARK_CAPTURE(OursDecode, command, commandPayload());
BENCHMARK_CAPTURE(RtmpDecode, command, commandPayload());
BENCHMARK_CAPTURE(RtmpOwnedDecode, command, commandPayload());
BENCHMARK_CAPTURE(OursEncode, graph, graphPayload());
BENCHMARK_CAPTURE(RtmpEncode, graph, graphPayload());
BENCHMARK_CAPTURE(OursDecode, graph, graphPayload());
BENCHMARK_CAPTURE(RtmpDecode, graph, graphPayload());
BENCHMARK_CAPTURE(RtmpOwnedDecode, graph, graphPayload());
BENCHMARK_CAPTURE(OursAmf3Decode, graph, amf3Graph());
BENCHMARK_CAPTURE(RtmpAmf3Decode, graph, amf3Graph());
BENCHMARK_CAPTURE(RtmpOwnedAmf3Decode, graph, amf3Graph());
BENCHMARK(OursAmf3Records);
BENCHMARK(OursAmf3ArgumentList)->RangeMultiplier(4)->Range(64, 16384)->Complexity(benchmark::oN);

// The median CPU time of each benchmark over its repetitions and the ratio of our median to the
// peer's. Repetitions are interleaved at random (the defaults set in main), so that load on a
// shared machine falls on both sides alike.
void printRatios(const benchreport::CRatioReporter& reporter) {
  const auto median = [&](const char* name) { return reporter.medianCpuSeconds(name) * 1e9; };
  std::printf("\nmedian CPU ns per iteration: ours, peer, ours/peer (below 1: ours is faster)\n");
  struct Pair {
    const char* ours;
    const char* peer;
  };
  for (const Pair& pair : {Pair{"OursEncode/command", "RtmpEncode/command"},
                           Pair{"OursDecode/command", "RtmpOwnedDecode/command"},
                           Pair{"OursDecode/command", "RtmpDecode/command"},
                           Pair{"OursEncode/graph", "RtmpEncode/graph"},
                           Pair{"OursDecode/graph", "RtmpOwnedDecode/graph"},
                           Pair{"OursDecode/graph", "RtmpDecode/graph"},
                           Pair{"OursAmf3Decode/graph", "RtmpOwnedAmf3Decode/graph"},
                           Pair{"OursAmf3Decode/graph", "RtmpAmf3Decode/graph"}}) {
    const double ours = median(pair.ours);
    const double peer = median(pair.peer);
    if (ours <= 0 || peer <= 0) continue;
    std::printf("  %-20s %12.0f   %-26s %12.0f   %6.2f\n", pair.ours, ours, pair.peer, peer, ours / peer);
  }
  // How much of our command encode is the buffer that it returns, which librtmp's encoder,
  // writing into its caller's memory, does not make.
  const double encode = median("OursEncode/command");
  const double buffer = median("BufferCreate");
  const double peer = median("RtmpEncode/command");
  if (encode > buffer && buffer > 0 && peer > 0) {
    std::printf("  %-20s %12.0f   %-26s %12.0f   %6.2f   (our encode less BufferCreate, %.0f ns)\n",
                "OursEncode/command", encode - buffer, "RtmpEncode/command", peer, (encode - buffer) / peer, buffer);
  }
}

// Both encoders must write the same bytes and librtmp must read ours whole, or the
// comparison compares different work.
bool samePayloads() {
  bool ok = true;
  for (Payload* payload : {&commandPayload(), &graphPayload()}) {
    const Bytes ours = ourBytes(*payload);
    if (ours != rtmpBytes(*payload)) {
      std::fprintf(stderr, "the encoders disagree on a payload\n");
      ok = false;
    }
    AMFObject object{0, nullptr};
    const int used = AMF_Decode(&object, reinterpret_cast<const char*>(ours.data()), static_cast<int>(ours.size()), 0);
    AMF_Reset(&object);
    if (used != static_cast<int>(ours.size())) {
      std::fprintf(stderr, "librtmp reads %d of %zu bytes\n", used, ours.size());
      ok = false;
    }
  }
  // Both AMF3 readers must read the whole graph, librtmp into as many members.
  const Bytes amf3 = amf3Graph();
  std::shared_ptr<IPropertyValue> value;
  const std::uint32_t ours = NsZmpConnector::NsAmf3::CAmf3Parser::parse(bufferOf(amf3), value);
  AMFObject object{0, nullptr};
  const int used = AMF3_Decode(&object, reinterpret_cast<const char*>(amf3.data()), static_cast<int>(amf3.size()), 1);
  const std::size_t members = value ? property_cast<std::shared_ptr<TNamedValueList>>(value)->size() : 0;
  // librtmp keeps the empty name that ends the dynamic members as a member of its own.
  const bool sameMembers = object.o_num == kAmf3GraphMembers + 1 && members == kAmf3GraphMembers;
  AMF_Reset(&object);
  if (ours != amf3.size() || used != static_cast<int>(amf3.size()) || !sameMembers) {
    std::fprintf(stderr, "the AMF3 readers disagree: ours %u, librtmp %d of %zu bytes\n", ours, used, amf3.size());
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (!samePayloads()) return 1;
  // Interleaved repetitions unless the command line says otherwise (later flags win).
  benchreport::CRatioReporter reporter;
  if (!benchreport::runBenchmarks(argc, argv, reporter,
                                  {"--benchmark_repetitions=9", "--benchmark_enable_random_interleaving=true"})) {
    return 1;
  }
  printRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
