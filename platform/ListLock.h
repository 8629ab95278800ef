// A scoped lock for lists that hand out their items under a LockList/UnlockList pair.
#pragma once

#include <type_traits>
#include <utility>

// Calls list.LockList() when made and list.UnlockList() on every way out of the scope; * and
// -> reach the guarded items meanwhile. Bound to its scope: neither copied nor moved.
template <class TList>
class [[nodiscard]] TListLock {
  public:
    explicit TListLock(TList& list) : list_(list), items_(list.LockList()) {}
    ~TListLock() { list_.UnlockList(); }
    TListLock(const TListLock&) = delete;
    TListLock& operator=(const TListLock&) = delete;

    auto& operator*() const noexcept { return items_; }
    auto* operator->() const noexcept { return &items_; }

  private:
    using TItems = std::remove_reference_t<decltype(std::declval<TList&>().LockList())>;

    TList& list_;
    TItems& items_;
};
