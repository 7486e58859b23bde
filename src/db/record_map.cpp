/*
 * Stores keyed records in chunks of doubling capacity, finds them through a flat hash index, and
 * chains them in the iteration order libstdc++'s unordered map would give. A record's number, its
 * place in insertion order, ties the three together: the chunks are addressed by it, and the slots
 * and the chain hold it instead of pointers. An insertion probes the index, appends the entry,
 * occupies the slot and then links the entry into the chain, which may first rebucket the chain.
 * Lookups use the index alone.
 */
#include "db/record_map.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace hdlix {

RecordMap::RecordMap(const RecordMap& other) { copy_from(other); }

RecordMap::RecordMap(RecordMap&& other) noexcept
    : chunks(std::move(other.chunks)),
      index(std::move(other.index)),
      head(other.head),
      before(std::move(other.before)),
      policy(other.policy) {
  // The head and policy were merely copied, so the source must be reset too, or its head would
  // still name an entry it no longer holds.
  other.chunks.clear();
  other.index.release();
  other.reset_order();
}

RecordMap& RecordMap::operator=(const RecordMap& other) {
  if (this != &other) {
    chunks.clear();
    index.release();
    copy_from(other);
  }
  return *this;
}

RecordMap& RecordMap::operator=(RecordMap&& other) noexcept {
  if (this != &other) {
    chunks = std::move(other.chunks);
    index = std::move(other.index);
    head = other.head;
    before = std::move(other.before);
    policy = other.policy;
    other.chunks.clear();
    other.index.release();
    other.reset_order();
  }
  return *this;
}

// A copy keeps the source's buckets and policy, and so its order, as the standard container's
// copy does.
void RecordMap::copy_from(const RecordMap& other) {
  chunks.resize(other.chunks.size());
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    // Full capacity, not just the current size, so that later insertions into a part-filled chunk
    // don't reallocate it and move its entries.
    chunks[k].reserve(first_chunk << k);
    for (const Entry& held : other.chunks[k]) chunks[k].push_back(held);
  }
  index = other.index;
  head = other.head;
  before = other.before;
  policy = other.policy;
}

// As a moved-from standard container: one bucket and the policy's first state.
void RecordMap::reset_order() {
  head = none;
  // One bucket rather than none, because link_new takes codes modulo before.size().
  before.assign(1, bucket_empty);
  policy = std::__detail::_Prime_rehash_policy();
}

void RecordMap::clear() {
  index.clear([](Slot& slot) { slot = Slot{}; });
  for (std::vector<Entry>& chunk : chunks) chunk.clear();
  head = none;
  // The bucket count and policy stay as they were, so a refilled map can iterate in another order
  // than a new one given the same keys.
  std::fill(before.begin(), before.end(), bucket_empty);
}

void RecordMap::reserve_records(size_type records) {
  if (2 * records > index.all_slots().size()) {
    FlatTable<Slot> grown;
    grown.reset(records);
    for (const Slot& slot : index.all_slots()) {
      // The stored hash is enough to place a slot again, so no key is read. Buckets and policy are
      // left alone, so reserving doesn't alter the iteration order.
      if (!slot.free()) grown.occupy(grown.free_slot(slot.hash)) = slot;
    }
    index = std::move(grown);
  }
  for (std::size_t k = chunks.size(); records > chunk_start(k); ++k) {
    chunks.emplace_back().reserve(first_chunk << k);
  }
}

RecordMap::Number RecordMap::number_of(std::string_view key, std::size_t code) const {
  const Slot* slot = index.find(slot_hash(code), [&](const Slot& candidate) {
    const std::string& held = entry(candidate.number).value.first;
    return held.size() == key.size() && same_bytes(held.data(), key.data(), key.size());
  });
  return slot == nullptr ? none : slot->number;
}

template <class Key>
std::pair<RecordMap::iterator, bool> RecordMap::emplace_key(Key&& key) {
  const std::size_t code = code_of(key);
  // Room first, so that the probe that misses ends where the new key goes.
  index.make_room();
  const std::size_t at = index.probe(slot_hash(code), [&](const Slot& candidate) {
    const std::string& held = entry(candidate.number).value.first;
    return held.size() == key.size() && same_bytes(held.data(), key.data(), key.size());
  });
  if (!index[at].free()) return {{this, index[at].number}, false};
  const auto number = static_cast<Number>(index.size());
  const std::size_t chunk = chunk_of(number);
  if (chunk == chunks.size()) chunks.emplace_back().reserve(first_chunk << chunk);
  // Taken before the key is forwarded, since a moved-from string would hash differently. This code
  // serves only the order; the index uses the one from code_of.
  const std::size_t order_code = std::hash<std::string_view>{}(key);
  chunks[chunk].emplace_back(std::forward<Key>(key), order_code);
  index.occupy(at) = Slot{static_cast<std::uint32_t>(code), number};
  link_new(number);
  return {{this, number}, true};
}

template std::pair<RecordMap::iterator, bool> RecordMap::emplace_key(const std::string&);
template std::pair<RecordMap::iterator, bool> RecordMap::emplace_key(std::string&&);

// The standard container's insertion of a new node: grow the buckets when the policy says so,
// then put the node first in its bucket, or first of all when its bucket was empty.
void RecordMap::link_new(Number number) {
  // The new entry is already in the index, hence the minus one: the policy expects the count
  // before the insertion. Growth comes before the bucket is computed, while the chain still lacks
  // the new node.
  const auto [grow, buckets] = policy._M_need_rehash(before.size(), index.size() - 1, 1);
  if (grow) rehash_order(buckets);
  Entry& node = entry(number);
  const std::size_t bucket = node.code % before.size();
  // before[b] holds the number of the node preceding bucket b's first one. With 13 buckets,
  // inserting codes 5, 7 and 18 as numbers 0, 1 and 2 gives the chain 1, 0 and before[5] = 1; 18
  // also falls in bucket 5, so it goes in after 1, giving 1, 2, 0.
  if (before[bucket] != bucket_empty) {
    Number& after = next_of(before[bucket]);
    node.next = after;
    after = number;
    return;
  }
  node.next = head;
  head = number;
  // The former first node now follows the new one, so its bucket must name the new node as
  // predecessor.
  if (node.next != none) before[entry(node.next).code % before.size()] = number;
  before[bucket] = bucket_begin;
}

// The standard container's rehash for unique keys, node by node in the current order.
void RecordMap::rehash_order(std::size_t buckets) {
  before.assign(buckets, bucket_empty);
  Number at = head;
  head = none;
  std::size_t begin_bucket = 0;
  while (at != none) {
    Entry& node = entry(at);
    // Saved first, because relinking overwrites node.next.
    const Number following = node.next;
    const std::size_t bucket = node.code % buckets;
    if (before[bucket] == bucket_empty) {
      node.next = head;
      head = at;
      before[bucket] = bucket_begin;
      // begin_bucket is the bucket of the node that was first until now. Codes 7, 18 and 5
      // rehashed into 29 buckets share none, so each goes to the front and the order reverses to
      // 5, 18, 7.
      if (node.next != none) before[begin_bucket] = at;
      begin_bucket = bucket;
    } else {
      Number& after = next_of(before[bucket]);
      node.next = after;
      after = at;
    }
    at = following;
  }
}

bool operator==(const RecordMap& a, const RecordMap& b) {
  // With equal sizes and unique keys, finding each of a's records in b suffices; iteration order
  // plays no part.
  if (a.size() != b.size()) return false;
  for (const auto& [key, record] : a) {
    const RecordMap::Number other = b.number_of(key);
    if (other == RecordMap::none || !(b.at_number(other).second == record)) return false;
  }
  return true;
}

}  // namespace hdlix
