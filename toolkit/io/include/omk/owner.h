// One owner type for C objects released by a free function (OpenSSL's X509_free, BN_free, ...):
//   using X509Ptr = omk::Owner<X509, X509_free>;
#pragma once

#include <memory>

namespace omk {

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T *p) const {
    Free(p);
  }
};

template <typename T, auto Free>
using Owner = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace omk
