#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Utils {

// A byte buffer whose copies share one block until one of them writes (copy on write), so handing
// a buffer to another thread costs a reference count. A block has a fixed capacity; writes never go
// beyond it unless growth is asked for. A default-made array is null (Size() 0). One array is used
// by one thread at a time; arrays sharing a block may live on different threads.
class ByteArray {
public:
    ByteArray() = default;
    // s must not be empty; capacity is its length.
    explicit ByteArray(const std::string& s);
    // Copies size bytes; capacity 0 means exactly size, otherwise it must be at least size.
    // (A template, so that a literal 0 as first argument means the size of the fill form.)
    template <class T>
    ByteArray(const T* p, std::uint32_t size, std::uint32_t capacity = 0)
    {
        Init(size, capacity);
        Append(p, size, false);
    }
    // size bytes of fill; the same capacity rule.
    ByteArray(std::uint32_t size, std::uint8_t fill, std::uint32_t capacity = 0);

    bool IsNull() const { return !m_data.IsSet(); }
    void AssertIsNotNull() const;

    std::uint32_t Size() const { return IsNull() ? 0 : m_data.Read().m_size; }
    // 0 for a null array.
    std::uint32_t Capacity() const { return IsNull() ? 0 : m_data.Read().m_capacity; }
    // Read access; null for a null array.
    const std::uint8_t* Data() const { return IsNull() ? nullptr : m_data.Read().m_bytes.get(); }
    // Write access: detaches a shared block first. The array must not be null.
    std::uint8_t* MutableData();

    std::uint8_t operator[](std::uint32_t index) const;

    // Appends size bytes (p must not be null, even for size 0). Without grow the bytes must fit
    // the capacity; with grow a block of exactly the new size replaces a block that is too small.
    // A null array first gets an empty block of capacity size.
    void Append(const void* p, std::uint32_t size, bool grow = false);
    // Sets the first size bytes to value and the size to size (at most the capacity).
    void Fill(std::uint32_t size, std::uint8_t value);
    // Sets the size (at most the capacity); bytes past the old size keep what they held.
    void Resize(std::uint32_t size);
    // Removes the first size bytes and returns them as a new array of capacity size; this array
    // keeps its capacity.
    ByteArray CutFromBegin(std::uint32_t size);

    // Hex dump of the bytes from offset on (limit bytes at most when not 0, then "(...)"); empty
    // for a null or empty array.
    std::string ToString(std::uint32_t limit = 0, std::uint32_t offset = 0) const;

private:
    struct ByteArrayData {
        ByteArrayData(std::uint32_t capacity, std::uint32_t size);

        std::unique_ptr<std::uint8_t[]> m_bytes;
        std::uint32_t m_capacity;
        std::uint32_t m_size;
    };

    // The shared block; writers reach it only through Get(), which detaches a shared block.
    class DataWrap {
    public:
        bool IsSet() const { return m_data != nullptr; }
        const ByteArrayData& Read() const { return *m_data; }
        ByteArrayData& Get();
        void Reset(std::shared_ptr<ByteArrayData> data) { m_data = std::move(data); }

    private:
        std::shared_ptr<ByteArrayData> m_data;
    };

    bool IsValidIndex(std::uint32_t index) const { return index < Size(); }
    void Init(std::uint32_t size, std::uint32_t capacity);

    DataWrap m_data;
};

}  // namespace Utils
