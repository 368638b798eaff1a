#pragma once
// The member map of a JSON object: members stay in the order they were added (the order a body
// or a model reply wrote them, which answers and the trace show), and keys are found through a
// hash index once an object has more than a few members. A plain ordered list costs a scan per
// key, so a reply of 100k keys took 100k² steps to parse; here a parse is linear in its size.
//
// The index hashes with SipHash-1-3 under a key drawn once per process: the keys come from
// outside (request bodies, model replies, fetched pages), and a fixed hash would let a sender
// pick keys that all collide.
#include <sys/random.h>

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json_fwd.h"

namespace kelvarin {

namespace json_object_detail {

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline uint64_t siphash13(const std::array<uint64_t, 2>& key, std::string_view text) {
  uint64_t v0 = 0x736f6d6570736575ULL ^ key[0];
  uint64_t v1 = 0x646f72616e646f6dULL ^ key[1];
  uint64_t v2 = 0x6c7967656e657261ULL ^ key[0];
  uint64_t v3 = 0x7465646279746573ULL ^ key[1];
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const size_t whole = text.size() - text.size() % 8;
  for (size_t i = 0; i < whole; i += 8) {
    uint64_t m = 0;
    std::memcpy(&m, in + i, 8);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  uint64_t last = static_cast<uint64_t>(text.size()) << 56;
  for (size_t i = whole; i < text.size(); ++i) last |= static_cast<uint64_t>(in[i]) << (8 * (i - whole));
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

inline const std::array<uint64_t, 2>& hash_key() {
  static const std::array<uint64_t, 2> key = [] {
    std::array<uint64_t, 2> k{};
    auto* bytes = reinterpret_cast<unsigned char*>(k.data());
    size_t got = 0;
    while (got < sizeof k) {
      const ssize_t n = ::getrandom(bytes + got, sizeof k - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // note: without the kernel's generator the clock still keeps the key unknown in advance
    if (got < sizeof k) k[0] ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return k;
  }();
  return key;
}

inline uint64_t hash(std::string_view text) { return siphash13(hash_key(), text); }

}  // namespace json_object_detail

template <class Key, class T, class IgnoredLess, class Allocator>
class JsonObjectMap : private std::vector<std::pair<const Key, T>, Allocator> {
  using Container = std::vector<std::pair<const Key, T>, Allocator>;
  // Up to this many members a scan is cheaper than an index, and most objects are this small.
  static constexpr size_t kScanned = 16;
  static constexpr uint32_t kEmpty = 0;

  template <class K>
  static constexpr bool kKeyLike =
      !std::is_same_v<std::remove_cvref_t<K>, Key> && std::is_convertible_v<const K&, std::string_view>;

 public:
  using key_type = Key;
  using mapped_type = T;
  using value_type = typename Container::value_type;
  using size_type = typename Container::size_type;
  using difference_type = typename Container::difference_type;
  using allocator_type = typename Container::allocator_type;
  using reference = typename Container::reference;
  using const_reference = typename Container::const_reference;
  using pointer = typename Container::pointer;
  using const_pointer = typename Container::const_pointer;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using key_compare = std::equal_to<>;

  using Container::begin;
  using Container::cbegin;
  using Container::cend;
  using Container::empty;
  using Container::end;
  using Container::get_allocator;
  using Container::max_size;
  using Container::reserve;
  using Container::size;

  JsonObjectMap() noexcept(noexcept(Container())) = default;
  explicit JsonObjectMap(const Allocator& alloc) : Container(alloc) {}
  template <class It>
  JsonObjectMap(It first, It last, const Allocator& alloc = Allocator()) : Container(alloc) {
    insert(first, last);
  }
  JsonObjectMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : Container(alloc) {
    insert(init.begin(), init.end());
  }
  JsonObjectMap(const JsonObjectMap& other) : Container(other) { copy_index(other); }
  JsonObjectMap(JsonObjectMap&& other) noexcept
      : Container(std::move(other)), slots_(std::move(other.slots_)), mask_(std::exchange(other.mask_, 0)) {}
  JsonObjectMap& operator=(const JsonObjectMap& other) {
    if (this != &other) {
      Container::operator=(other);
      copy_index(other);
    }
    return *this;
  }
  JsonObjectMap& operator=(JsonObjectMap&& other) noexcept {
    Container::operator=(std::move(other));
    slots_ = std::move(other.slots_);
    mask_ = std::exchange(other.mask_, 0);
    return *this;
  }
  ~JsonObjectMap() = default;

  void swap(JsonObjectMap& other) noexcept {
    Container::swap(other);
    slots_.swap(other.slots_);
    std::swap(mask_, other.mask_);
  }
  friend void swap(JsonObjectMap& a, JsonObjectMap& b) noexcept { a.swap(b); }

  // ---- lookup ------------------------------------------------------------------------------

  iterator find(std::string_view key) { return begin() + static_cast<difference_type>(position(key)); }
  const_iterator find(std::string_view key) const { return begin() + static_cast<difference_type>(position(key)); }
  iterator find(const Key& key) { return find(std::string_view(key)); }
  const_iterator find(const Key& key) const { return find(std::string_view(key)); }
  template <class K, std::enable_if_t<kKeyLike<K>, int> = 0>
  iterator find(const K& key) {
    return find(std::string_view(key));
  }
  template <class K, std::enable_if_t<kKeyLike<K>, int> = 0>
  const_iterator find(const K& key) const {
    return find(std::string_view(key));
  }

  size_type count(std::string_view key) const { return position(key) == size() ? 0 : 1; }
  size_type count(const Key& key) const { return count(std::string_view(key)); }
  template <class K, std::enable_if_t<kKeyLike<K>, int> = 0>
  size_type count(const K& key) const {
    return count(std::string_view(key));
  }

  T& at(std::string_view key) { return checked(position(key)); }
  const T& at(std::string_view key) const { return const_cast<JsonObjectMap*>(this)->checked(position(key)); }
  T& at(const Key& key) { return at(std::string_view(key)); }
  const T& at(const Key& key) const { return at(std::string_view(key)); }
  template <class K, std::enable_if_t<kKeyLike<K>, int> = 0>
  T& at(const K& key) {
    return at(std::string_view(key));
  }
  template <class K, std::enable_if_t<kKeyLike<K>, int> = 0>
  const T& at(const K& key) const {
    return at(std::string_view(key));
  }

  // ---- insertion: a key already present keeps its place and its value ---------------------

  template <class K, class... Args>
  std::pair<iterator, bool> emplace(K&& key, Args&&... args) {
    const std::string_view view(key);
    if (const size_t at = position(view); at != size()) return {begin() + static_cast<difference_type>(at), false};
    Container::emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                            std::forward_as_tuple(std::forward<Args>(args)...));
    added(Container::back().first);
    return {std::prev(end()), true};
  }

  T& operator[](const Key& key) { return emplace(key).first->second; }
  T& operator[](Key&& key) { return emplace(std::move(key)).first->second; }
  template <class K, std::enable_if_t<kKeyLike<K>, int> = 0>
  T& operator[](const K& key) {
    return emplace(Key(std::string_view(key))).first->second;
  }
  const T& operator[](const Key& key) const { return at(key); }
  template <class K, std::enable_if_t<kKeyLike<K>, int> = 0>
  const T& operator[](const K& key) const {
    return at(std::string_view(key));
  }

  std::pair<iterator, bool> insert(const value_type& value) { return emplace(value.first, value.second); }
  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  template <class It, class = std::enable_if_t<std::is_convertible_v<
                          typename std::iterator_traits<It>::iterator_category, std::input_iterator_tag>>>
  void insert(It first, It last) {
    for (; first != last; ++first) emplace(first->first, first->second);
  }

  // ---- removal -----------------------------------------------------------------------------

  iterator erase(const_iterator first, const_iterator last) {
    const auto offset = first - cbegin();
    const auto removed = last - first;
    if (removed == 0) return begin() + offset;
    // The keys are const, so the members after the gap are rebuilt in place one step forward.
    auto out = begin() + offset;
    for (auto in = out + removed; in != end(); ++in, ++out) {
      out->~value_type();
      new (&*out) value_type(std::move(*in));
    }
    Container::resize(size() - static_cast<size_type>(removed));
    rebuild_index();
    return begin() + offset;
  }
  iterator erase(const_iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator pos) { return erase(const_iterator(pos), std::next(const_iterator(pos))); }
  size_type erase(std::string_view key) {
    const size_t at = position(key);
    if (at == size()) return 0;
    erase(cbegin() + static_cast<difference_type>(at));
    return 1;
  }
  size_type erase(const Key& key) { return erase(std::string_view(key)); }
  template <class K, std::enable_if_t<kKeyLike<K>, int> = 0>
  size_type erase(const K& key) {
    return erase(std::string_view(key));
  }

  void clear() noexcept {
    Container::clear();
    slots_.reset();
    mask_ = 0;
  }

  // ---- comparison: as ordered lists of members ----------------------------------------------

  friend bool operator==(const JsonObjectMap& a, const JsonObjectMap& b) { return a.members() == b.members(); }
  friend auto operator<=>(const JsonObjectMap& a, const JsonObjectMap& b) { return a.members() <=> b.members(); }

 private:
  const Container& members() const { return *this; }

  T& checked(size_t at) {
    if (at == size()) throw std::out_of_range("key not found");
    return Container::operator[](at).second;
  }

  // The member's index, or size() when the key is absent.
  size_t position(std::string_view key) const {
    if (!slots_) {
      for (size_t i = 0; i < size(); ++i) {
        if (std::string_view(Container::operator[](i).first) == key) return i;
      }
      return size();
    }
    for (size_t slot = json_object_detail::hash(key) & mask_;; slot = (slot + 1) & mask_) {
      const uint32_t entry = slots_[slot];
      if (entry == kEmpty) return size();
      if (std::string_view(Container::operator[](entry - 1).first) == key) return entry - 1;
    }
  }

  // The last member was just appended under `key`.
  void added(std::string_view key) {
    if (!slots_) {
      if (size() > kScanned) rebuild_index();
      return;
    }
    // At most half full, so every probe meets an empty slot soon.
    if (size() * 2 > static_cast<size_t>(mask_) + 1) {
      rebuild_index();
      return;
    }
    place(key, static_cast<uint32_t>(size()));
  }

  void place(std::string_view key, uint32_t entry) {
    size_t slot = json_object_detail::hash(key) & mask_;
    while (slots_[slot] != kEmpty) slot = (slot + 1) & mask_;
    slots_[slot] = entry;
  }

  void rebuild_index() {
    if (size() <= kScanned) {
      slots_.reset();
      mask_ = 0;
      return;
    }
    size_t capacity = 64;
    while (capacity < size() * 4) capacity *= 2;
    slots_ = std::make_unique<uint32_t[]>(capacity);
    mask_ = static_cast<uint32_t>(capacity - 1);
    for (size_t i = 0; i < size(); ++i) place(Container::operator[](i).first, static_cast<uint32_t>(i + 1));
  }

  void copy_index(const JsonObjectMap& other) {
    if (!other.slots_) {
      slots_.reset();
      mask_ = 0;
      return;
    }
    const size_t capacity = static_cast<size_t>(other.mask_) + 1;
    slots_ = std::make_unique_for_overwrite<uint32_t[]>(capacity);
    std::memcpy(slots_.get(), other.slots_.get(), capacity * sizeof(uint32_t));
    mask_ = other.mask_;
  }

  // Entries are a member's index + 1; kEmpty marks a free slot. Null while the object is scanned.
  std::unique_ptr<uint32_t[]> slots_;
  uint32_t mask_ = 0;
};

}  // namespace kelvarin
