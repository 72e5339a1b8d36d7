#pragma once
#include <stdexcept>

// Why an image was not built; the message names what is wrong and the limit it broke.
struct image_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};
