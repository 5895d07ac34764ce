// Drives segmented buffers and views through a sequence of operations read from the input and
// checks every result against a flat byte vector. Calls stay within the buffers' preconditions
// (their assertions would stop the process); walks past the end are made on purpose and must
// throw Exception 0.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "zmpcommon/bytebuffer.h"
#include "zmpcommon/bytebufferview.h"

using namespace zmp;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxRaw = 6;
constexpr std::size_t kMaxViews = 12;
constexpr std::size_t kMaxSize = 1 << 16;

void Check(bool condition) {
  if (!condition) std::abort();
}

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}
  bool Empty() const { return m_Pos >= m_Size; }
  std::uint8_t Byte() { return m_Pos < m_Size ? m_Data[m_Pos++] : 0; }
  unsigned Below(unsigned bound) { return bound == 0 ? 0 : ((Byte() << 8) | Byte()) % bound; }
  Bytes Take(std::size_t count) {
    Bytes out;
    while (out.size() < count && !Empty()) out.push_back(Byte());
    out.resize(count, 0x5A);
    return out;
  }

 private:
  const std::uint8_t* m_Data;
  std::size_t m_Size;
  std::size_t m_Pos = 0;
};

struct Raw {
  std::shared_ptr<IByteBuffer> buffer;
  Bytes model;
};

struct View {
  std::shared_ptr<IByteBuffer> buffer;
  std::size_t raw;  // index into the raw list it looks through
  unsigned offset;
  unsigned size;
};

std::byte* NewArray(const Bytes& bytes) {
  auto* data = new std::byte[bytes.size()];
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return data;
}

template <typename Call>
bool ThrowsCode0(Call&& call) {
  try {
    call();
  } catch (const Exception& e) {
    Check(e.code() == kExceptionCode_OutOfRange);
    return true;
  }
  return false;
}

Bytes ReadAll(const IByteBuffer& buffer) {
  Bytes out(buffer.Size());
  buffer.CopyTo(reinterpret_cast<std::byte*>(out.data()), buffer.Size());
  return out;
}

Bytes ReadBlocks(const IByteBuffer& buffer) {
  Bytes out;
  for (unsigned i = 0, n = buffer.NumContiguousBuffers(); i < n; ++i) {
    const auto [data, length] = buffer.GetContiguousBuffer(i);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + length);
  }
  return out;
}

class Session {
 public:
  void Run(Input& in) {
    while (!in.Empty()) Step(in);
    for (const Raw& raw : m_Raw) Check(ReadAll(*raw.buffer) == raw.model);
    for (const View& view : m_Views) Check(ReadBlocks(*view.buffer) == ViewModel(view));
  }

 private:
  Bytes ViewModel(const View& view) const {
    const Bytes& model = m_Raw[view.raw].model;
    return Bytes(model.begin() + view.offset, model.begin() + view.offset + view.size);
  }

  // After a raw buffer shrank, views whose window left it are forgotten.
  void Prune(std::size_t raw) {
    const std::size_t size = m_Raw[raw].model.size();
    std::erase_if(m_Views, [&](const View& v) { return v.raw == raw && v.offset + v.size > size; });
  }

  void Step(Input& in) {
    const unsigned op = in.Byte() % 13;
    if (m_Raw.empty() || (op == 0 && m_Raw.size() < kMaxRaw)) return NewRaw(in);
    const std::size_t r = in.Below(static_cast<unsigned>(m_Raw.size()));
    Raw& raw = m_Raw[r];
    switch (op) {
      case 1: {  // append a block, possibly empty
        const Bytes block = in.Take(in.Byte() % 64);
        if (raw.model.size() + block.size() > kMaxSize) return;
        raw.buffer->Append(NewArray(block), static_cast<unsigned>(block.size()));
        raw.model.insert(raw.model.end(), block.begin(), block.end());
        return;
      }
      case 2: {  // move the blocks of another raw buffer over
        const std::size_t g = in.Below(static_cast<unsigned>(m_Raw.size()));
        if (g == r || raw.model.size() + m_Raw[g].model.size() > kMaxSize) return;
        const unsigned blocks = raw.buffer->NumContiguousBuffers() + m_Raw[g].buffer->NumContiguousBuffers();
        raw.buffer->Append(m_Raw[g].buffer);
        Check(raw.buffer->NumContiguousBuffers() == blocks);
        Check(m_Raw[g].buffer->Size() == 0);
        raw.model.insert(raw.model.end(), m_Raw[g].model.begin(), m_Raw[g].model.end());
        m_Raw[g].model.clear();
        Prune(g);
        return;
      }
      case 3: {  // consume the front
        const unsigned count = in.Below(static_cast<unsigned>(raw.model.size()) + 1);
        raw.buffer->Drop(count);
        raw.model.erase(raw.model.begin(), raw.model.begin() + count);
        Check(raw.buffer->Size() == raw.model.size());
        Prune(r);
        return;
      }
      case 4:
        return NewView(in, r);
      case 5:
        return Index(in, r);
      case 6:
        return Copy(in, r);
      case 7: {  // release
        if (!m_Views.empty() && in.Byte() % 2 == 0) {
          View& view = m_Views[in.Below(static_cast<unsigned>(m_Views.size()))];
          auto [data, length] = view.buffer->Release();
          Check(length == view.size);
          Check(Bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + length) ==
                ViewModel(view));
          delete[] data;
          return;
        }
        auto [data, length] = raw.buffer->Release();
        Check(length == raw.model.size());
        Check(Bytes(reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + length) ==
              raw.model);
        delete[] data;
        Check(raw.buffer->NumContiguousBuffers() == 0);
        raw.model.clear();
        Prune(r);
        return;
      }
      case 8: {  // clone
        std::shared_ptr<IByteBuffer> copy;
        Bytes expected;
        if (!m_Views.empty() && in.Byte() % 2 == 0) {
          const View& view = m_Views[in.Below(static_cast<unsigned>(m_Views.size()))];
          copy = view.buffer->clone();
          expected = ViewModel(view);
        } else {
          copy = raw.buffer->clone();
          expected = raw.model;
        }
        Check(copy->IsRawByteBuffer());
        Check(copy->NumContiguousBuffers() == (expected.empty() ? 0u : 1u));
        Check(ReadAll(*copy) == expected);
        if (m_Raw.size() < kMaxRaw) m_Raw.push_back({copy, expected});
        return;
      }
      case 9: {  // compare
        if (!m_Views.empty() && in.Byte() % 2 == 0) {
          const View& view = m_Views[in.Below(static_cast<unsigned>(m_Views.size()))];
          Check(raw.buffer->EqualTo(view.buffer) == (raw.model == ViewModel(view)));
        } else {
          const Raw& other = m_Raw[in.Below(static_cast<unsigned>(m_Raw.size()))];
          Check(raw.buffer->EqualTo(other.buffer) == (raw.model == other.model));
        }
        return;
      }
      case 10: {  // fill the front
        const std::uint8_t value = in.Byte();
        if (!m_Views.empty() && in.Byte() % 2 == 0) {
          const View& view = m_Views[in.Below(static_cast<unsigned>(m_Views.size()))];
          const unsigned count = in.Below(view.size + 1);
          view.buffer->Memset(std::byte{value}, count);
          if (count != 0) std::memset(m_Raw[view.raw].model.data() + view.offset, value, count);
          return;
        }
        const unsigned count = in.Below(static_cast<unsigned>(raw.model.size()) + 8);
        raw.buffer->Memset(std::byte{value}, count);
        if (!raw.model.empty()) std::memset(raw.model.data(), value, std::min<std::size_t>(count, raw.model.size()));
        return;
      }
      case 11:  // walk the blocks
        Check(ReadBlocks(*raw.buffer) == raw.model);
        for (const View& view : m_Views) Check(ReadBlocks(*view.buffer) == ViewModel(view));
        return;
      default:  // forget something
        if (!m_Views.empty() && in.Byte() % 2 == 0) {
          m_Views.erase(m_Views.begin() + in.Below(static_cast<unsigned>(m_Views.size())));
        } else if (m_Raw.size() > 1) {
          std::erase_if(m_Views, [&](const View& v) { return v.raw == r; });
          for (View& v : m_Views) v.raw -= v.raw > r ? 1 : 0;
          m_Raw.erase(m_Raw.begin() + static_cast<std::ptrdiff_t>(r));
        }
        return;
    }
  }

  void NewRaw(Input& in) {
    const Bytes bytes = in.Take(in.Byte());
    if (m_Raw.size() >= kMaxRaw) return;
    auto buffer = bytes.empty() ? IByteBuffer::Create(0, nullptr)
                                : IByteBuffer::Create(static_cast<unsigned>(bytes.size()), NewArray(bytes));
    Check(buffer->NumContiguousBuffers() == (bytes.empty() ? 0u : 1u));
    m_Raw.push_back({buffer, bytes});
  }

  void NewView(Input& in, std::size_t r) {
    if (m_Views.size() >= kMaxViews) return;
    const bool onView = !m_Views.empty() && in.Byte() % 2 == 0;
    const View* parent = onView ? &m_Views[in.Below(static_cast<unsigned>(m_Views.size()))] : nullptr;
    const std::size_t raw = parent ? parent->raw : r;
    const unsigned base = parent ? parent->offset : 0;
    const unsigned limit = parent ? parent->size : static_cast<unsigned>(m_Raw[raw].model.size());
    const unsigned offset = in.Below(limit + 1);
    const bool toEnd = in.Byte() % 3 == 0;
    // "To the end" reaches the end of the raw source, even through a view.
    const unsigned size = toEnd ? static_cast<unsigned>(m_Raw[raw].model.size()) - base - offset
                                : in.Below(limit - offset + 1);
    const unsigned asked = toEnd ? IByteBuffer::kToEnd : size;
    std::shared_ptr<IByteBuffer> view;
    if (in.Byte() % 2 == 0) {
      view = parent ? parent->buffer->CreateView(offset, asked) : m_Raw[raw].buffer->CreateView(offset, asked);
    } else {
      view = parent ? std::shared_ptr<IByteBuffer>(parent->buffer->CreateViewUnique(offset, asked))
                    : std::shared_ptr<IByteBuffer>(m_Raw[raw].buffer->CreateViewUnique(offset, asked));
    }
    Check(!view->IsRawByteBuffer());
    Check(view->Size() == size);
    m_Views.push_back({view, raw, base + offset, size});
  }

  void Index(Input& in, std::size_t r) {
    if (!m_Views.empty() && in.Byte() % 2 == 0) {
      const View& view = m_Views[in.Below(static_cast<unsigned>(m_Views.size()))];
      if (view.size == 0) return;
      const unsigned index = in.Below(view.size);
      const std::uint8_t value = in.Byte();
      Check((*view.buffer)[index] == std::byte{m_Raw[view.raw].model[view.offset + index]});
      (*view.buffer)[index] = std::byte{value};
      m_Raw[view.raw].model[view.offset + index] = value;
      return;
    }
    Raw& raw = m_Raw[r];
    const unsigned index = in.Below(static_cast<unsigned>(raw.model.size()) + 4);
    const IByteBuffer& constant = *raw.buffer;
    if (index >= raw.model.size()) {
      Check(ThrowsCode0([&] { (void)constant[index]; }));
      return;
    }
    Check(constant[index] == std::byte{raw.model[index]});
  }

  // Offset copies into and out of memory and from another buffer, on a raw buffer or a view.
  void Copy(Input& in, std::size_t r) {
    const bool onView = !m_Views.empty() && in.Byte() % 2 == 0;
    const View* view = onView ? &m_Views[in.Below(static_cast<unsigned>(m_Views.size()))] : nullptr;
    IByteBuffer& target = view ? *view->buffer : *m_Raw[r].buffer;
    auto& internal = dynamic_cast<IByteBufferInternal&>(target);
    Bytes& model = m_Raw[view ? view->raw : r].model;
    const unsigned base = view ? view->offset : 0;
    const unsigned size = target.Size();
    const unsigned copyLen = in.Below(size + 1);  // CopyFrom and CopyTo assert copyLen <= Size()
    const unsigned offset = in.Below(size + 4);
    const bool fits = offset + copyLen <= size;
    // A raw buffer writes up to its end before it throws; a view refuses the whole copy.
    const unsigned written = fits ? copyLen : view ? 0 : (offset < size ? size - offset : 0);

    switch (in.Byte() % 3) {
      case 0: {
        Bytes out(copyLen, 0);
        const bool threw = ThrowsCode0([&] { internal.CopyTo(offset, reinterpret_cast<std::byte*>(out.data()), copyLen); });
        Check(threw == (!fits && copyLen != 0));
        if (!threw && copyLen != 0) Check(std::equal(out.begin(), out.end(), model.begin() + base + offset));
        return;
      }
      case 1: {
        const Bytes in_bytes = in.Take(copyLen);
        const bool threw = ThrowsCode0(
            [&] { internal.CopyFrom(offset, reinterpret_cast<const std::byte*>(in_bytes.data()), copyLen); });
        Check(threw == (!fits && copyLen != 0));
        if (written != 0) std::copy(in_bytes.begin(), in_bytes.begin() + written, model.begin() + base + offset);
        return;
      }
      default: {
        // A source that shares no storage with the target, at least copyLen bytes long.
        const std::size_t s = in.Below(static_cast<unsigned>(m_Raw.size()));
        const std::size_t targetRaw = view ? view->raw : r;
        if (s == targetRaw || m_Raw[s].model.size() < copyLen) return;
        const Bytes from = m_Raw[s].model;
        const bool threw = ThrowsCode0([&] { internal.CopyFrom(offset, m_Raw[s].buffer, copyLen); });
        Check(threw == (!fits && copyLen != 0));
        if (written != 0) std::copy(from.begin(), from.begin() + written, model.begin() + base + offset);
        return;
      }
    }
  }

  std::vector<Raw> m_Raw;
  std::vector<View> m_Views;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  Session session;
  session.Run(in);
  return 0;
}
