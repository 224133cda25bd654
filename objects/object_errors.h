// Engine error codes reported by the object tree and the layer records.
#pragma once

#include <cstdint>

enum : uint32_t {
  kErrObjectParentMissing = 100230,  // a directory element of a path to create does not exist
  kErrObjectPathInvalid = 100242,    // a space in an object path, or a path too long
  kErrNullObjectPath = 900020,       // internal: an object was created without a path
};
