#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/byte_hash.h"
#include "common/flat_table.h"
#include "db/file_info.h"

namespace hdlix {

// The records keyed by their exact path bytes, in one array with a flat index of the keys.
//
// Each record lives at a stable number in chunks that double in size, so an insertion neither
// allocates a node nor moves a record (references stay valid until clear), and a lookup probes
// one flat array instead of chasing a bucket's nodes. The numbers are dense, so a check's graph
// can name a record by its number.
//
// Iteration follows the order that std::unordered_map<std::string, FileInfo> would give after
// the same insertions and clears: the document lists its records in that order, and every
// document written before must come out byte for byte the same. So the map keeps, beside the
// records, that container's bucket list as numbers (each record's successor and each bucket's
// predecessor record), grown by the standard library's own rehash policy and std::hash.
class RecordMap {
  struct Entry;

 public:
  // The standard containers' names, which the standard algorithms and the tests' printers ask
  // for. NOLINTBEGIN(readability-identifier-naming)
  using key_type = std::string;
  using mapped_type = FileInfo;
  using value_type = std::pair<const std::string, FileInfo>;
  using size_type = std::size_t;
  using Number = std::uint32_t;
  // No record: the end of the order, an absent key.
  static constexpr Number none = UINT32_MAX;

  template <bool Const>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = RecordMap::value_type;
    using difference_type = std::ptrdiff_t;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;
    using Map = std::conditional_t<Const, const RecordMap, RecordMap>;

    Iterator() = default;
    Iterator(Map* map, Number number)
        : owner(map), current(number), held(number == none ? nullptr : &map->entry(number)) {}
    // NOLINTNEXTLINE(google-explicit-constructor): as the standard containers convert.
    operator Iterator<true>() const { return Iterator<true>(owner, current); }

    reference operator*() const { return held->value; }
    pointer operator->() const { return &held->value; }
    Iterator& operator++() {
      current = held->next;
      held = current == none ? nullptr : &owner->entry(current);
      return *this;
    }
    Iterator operator++(int) {
      Iterator was = *this;
      ++*this;
      return was;
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.current == b.current; }
    // The record's number.
    Number number() const { return current; }

   private:
    using Held = std::conditional_t<Const, const Entry, Entry>;
    Map* owner = nullptr;
    Number current = none;
    // The record itself, found once per step rather than once per access.
    Held* held = nullptr;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;
  // NOLINTEND(readability-identifier-naming)

  RecordMap() = default;
  RecordMap(const RecordMap& other);
  RecordMap(RecordMap&& other) noexcept;
  RecordMap& operator=(const RecordMap& other);
  RecordMap& operator=(RecordMap&& other) noexcept;
  ~RecordMap() = default;

  iterator begin() { return {this, head}; }
  iterator end() { return {this, none}; }
  const_iterator begin() const { return {this, head}; }
  const_iterator end() const { return {this, none}; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }

  size_type size() const { return index.size(); }
  bool empty() const { return index.empty(); }

  // Drops every record; the room taken stays for the next build or load, and the order's
  // buckets stay as the standard container's do.
  void clear();
  // Room for records records without growing the array or the index (the order's buckets
  // are not touched, so the order stays the standard container's).
  void reserve_records(size_type records);

  // The number of the record under exactly this key, or none.
  Number number_of(std::string_view key) const { return number_of(key, code_of(key)); }
  Number number_of(std::string_view key, std::size_t code) const;
  // The index's hash of a key: cheaper than the order's, which only a new key pays for.
  static std::size_t code_of(std::string_view key) { return hash_bytes(key); }
  // Asks for the cache line where a lookup of code starts.
  void prefetch(std::size_t code) const { index.prefetch(slot_hash(code)); }

  // The record numbered number, which must be below size().
  value_type& at_number(Number number) { return entry(number).value; }
  const value_type& at_number(Number number) const { return entry(number).value; }

  iterator find(std::string_view key) { return {this, number_of(key)}; }
  const_iterator find(std::string_view key) const { return {this, number_of(key)}; }
  size_type count(std::string_view key) const { return number_of(key) == none ? 0 : 1; }
  bool contains(std::string_view key) const { return number_of(key) != none; }
  FileInfo& at(std::string_view key) { return const_cast<FileInfo&>(std::as_const(*this).at(key)); }
  const FileInfo& at(std::string_view key) const {
    const Number number = number_of(key);
    if (number == none) throw std::out_of_range("RecordMap::at");
    return entry(number).value.second;
  }

  // The record under key, after inserting a default one when absent; true when inserted.
  std::pair<iterator, bool> try_emplace(const std::string& key) { return emplace_key(key); }
  std::pair<iterator, bool> try_emplace(std::string&& key) { return emplace_key(std::move(key)); }

  FileInfo& operator[](const std::string& key) { return emplace_key(key).first->second; }
  FileInfo& operator[](std::string&& key) { return emplace_key(std::move(key)).first->second; }

  // The same records under the same keys, whatever their order.
  friend bool operator==(const RecordMap& a, const RecordMap& b);
  // The same against any map of paths to records (a test's expected records).
  template <class Map>
  requires(!std::is_same_v<Map, RecordMap>) friend bool operator==(const RecordMap& a,
                                                                   const Map& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, record] : b) {
      const Number number = a.number_of(key);
      if (number == none || !(a.at_number(number).second == record)) return false;
    }
    return true;
  }

 private:
  // Two cache lines: the first holds the link the order follows and the key, so a walk in the
  // order reads one line a record until it writes one.
  struct alignas(64) Entry {
    template <class Key>
    Entry(Key&& key, std::size_t key_code)
        : code(key_code),
          value(std::piecewise_construct, std::forward_as_tuple(std::forward<Key>(key)),
                std::forward_as_tuple()) {}
    Number next = none;
    // std::hash of the key, which places it in the order's buckets.
    std::size_t code = 0;
    value_type value;
  };
  // The index knows the low half of a key's code and the record's number.
  struct Slot {
    bool free() const { return number == none; }
    std::uint32_t hash = 0;
    Number number = none;
  };
  static std::uint64_t slot_hash(std::size_t code) { return code & UINT32_MAX; }

  // Chunk k holds first_chunk << k records.
  static constexpr std::size_t first_chunk = 16;
  static std::size_t chunk_of(Number number) {
    return static_cast<std::size_t>(std::bit_width((number / first_chunk) + 1) - 1);
  }
  static std::size_t chunk_start(std::size_t chunk) {
    return first_chunk * ((std::size_t{1} << chunk) - 1);
  }
  Entry& entry(Number number) {
    const std::size_t chunk = chunk_of(number);
    return chunks[chunk][number - chunk_start(chunk)];
  }
  const Entry& entry(Number number) const {
    const std::size_t chunk = chunk_of(number);
    return chunks[chunk][number - chunk_start(chunk)];
  }

  template <class Key>
  std::pair<iterator, bool> emplace_key(Key&& key);
  // The order's bookkeeping, as the standard container does it.
  void link_new(Number number);
  void rehash_order(std::size_t buckets);
  Number& next_of(Number predecessor) {
    return predecessor == bucket_begin ? head : entry(predecessor).next;
  }
  void copy_from(const RecordMap& other);
  void reset_order();

  // In a bucket's place in before: no record yet, or the bucket's first record is the order's
  // first (it has no predecessor record).
  static constexpr Number bucket_empty = UINT32_MAX;
  static constexpr Number bucket_begin = UINT32_MAX - 1;

  std::vector<std::vector<Entry>> chunks;
  FlatTable<Slot> index;
  // The order: its first record, each bucket's predecessor record, the buckets' count (one
  // until the first insertion, as the standard container starts) and the growth policy.
  Number head = none;
  std::vector<Number> before = std::vector<Number>(1, bucket_empty);
  std::__detail::_Prime_rehash_policy policy;
};

}  // namespace hdlix
