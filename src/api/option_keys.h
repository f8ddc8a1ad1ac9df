#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "board/brix.h"

namespace Zelk {

// A signed field kept as an unsigned JSON integer.
struct AsUnsigned {
  std::int32_t& field;
};
// An enumeration kept as a plain JSON integer, read back with the integer accessor.
template <typename Enum>
struct AsInteger {
  Enum& field;
};

// The option keys that a Solo and a Duet keep under the same name and kind. Every access of a load
// or a save runs whatever the ones before it gave, so the order of the keys decides nothing.
template <typename Options, typename Visit>
void VisitSharedOptionKeys(Options& o, Visit visit) {
  visit("calc_normal", o.calc_normal);
  visit("calc_normal_radius", AsUnsigned{o.calc_normal_radius});
  visit("exposure_time_2d", o.exposure_time_2d);
  visit("exposure_time_3d", o.exposure_time_3d);
  visit("projector_brightness", o.projector_brightness);
  visit("gain_2d", o.gain_2d);
  visit("gain_3d", o.gain_3d);
  visit("gamma_2d", o.gamma_2d);
  visit("gamma_3d", o.gamma_3d);
  visit("noise_removal_distance", o.noise_removal_distance);
  visit("noise_removal_point_number", o.noise_removal_point_number);
  visit("hdr_exposure_times", o.hdr_exposure_times);
  visit("hdr_exposuretime_content_1", o.hdr_exposuretime_content[0]);
  visit("hdr_exposuretime_content_2", o.hdr_exposuretime_content[1]);
  visit("hdr_exposuretime_content_3", o.hdr_exposuretime_content[2]);
  visit("use_projector_capturing_2d_image", o.use_projector_capturing_2d_image);
  visit("light_contrast_threshold", o.light_contrast_threshold);
  visit("smoothness", o.smoothness);
  visit("downsample_distance", o.downsample_distance);
  visit("capture_mode", o.capture_mode);
  visit("confidence_threshold", o.confidence_threshold);
  visit("bilateral_filter_kernal_size", o.bilateral_filter_kernal_size);
  visit("bilateral_filter_depth_sigma", o.bilateral_filter_depth_sigma);
  visit("bilateral_filter_space_sigma", o.bilateral_filter_space_sigma);
}

// The HDR gains and brightnesses, which a load reads only when the first gain is there.
template <typename Options, typename Visit>
void VisitHdrGainKeys(Options& o, Visit visit) {
  visit("hdr_gain_3d_1", o.hdr_gain_3d[0]);
  visit("hdr_gain_3d_2", o.hdr_gain_3d[1]);
  visit("hdr_gain_3d_3", o.hdr_gain_3d[2]);
  visit("hdr_hdr_projector_brightness_1", o.hdr_projector_brightness[0]);
  visit("hdr_hdr_projector_brightness_2", o.hdr_projector_brightness[1]);
  visit("hdr_hdr_projector_brightness_3", o.hdr_projector_brightness[2]);
}

// A model's capture options in its board's high-level store: one key per field under the model's
// prefix, each written and read with the store accessor of the field's own kind. The results of all
// accesses are added up, so that one sum tells whether every key was stored or read.
class OptionKeys {
 public:
  OptionKeys(Brix& board, std::string prefix) : board_(board), prefix_(std::move(prefix)) {}

  template <typename Field>
  void Write(const char* name, Field&& field) {
    sum_ += WriteKey(Key(name), std::forward<Field>(field));
  }
  template <typename Field>
  void Read(const char* name, Field&& field) {
    sum_ += ReadKey(Key(name), std::forward<Field>(field));
  }
  // A read that is not added: whether the key is there and of a readable kind.
  template <typename Field>
  bool Probe(const char* name, Field&& field) {
    return ReadKey(Key(name), std::forward<Field>(field)) == 0;
  }
  // "use_auto_noise_removal": stores written before the key existed lack it and meant true.
  void ReadAutoNoiseRemoval(bool& field) {
    if (Probe("use_auto_noise_removal", field)) {
      Read("use_auto_noise_removal", field);
    } else {
      field = true;
    }
  }
  int sum() const { return sum_; }

 private:
  std::string Key(const char* name) const { return prefix_ + name; }

  int WriteKey(const std::string& key, AsUnsigned value) {
    return board_.SetParameter(key.c_str(), static_cast<std::uint32_t>(value.field));
  }
  template <typename Enum>
  int WriteKey(const std::string& key, AsInteger<Enum> value) {
    return board_.SetParameter(key.c_str(), static_cast<std::int32_t>(value.field));
  }
  template <typename T>
  int WriteKey(const std::string& key, T& value) {
    return board_.SetParameter(key.c_str(), value);
  }

  int ReadKey(const std::string& key, AsUnsigned value) {
    std::uint32_t number = 0;
    const int result = board_.GetParameter(key.c_str(), &number);
    if (result == 0) value.field = static_cast<std::int32_t>(number);
    return result;
  }
  template <typename Enum>
  int ReadKey(const std::string& key, AsInteger<Enum> value) {
    std::int32_t number = 0;
    const int result = board_.GetParameter(key.c_str(), &number);
    if (result == 0) value.field = static_cast<Enum>(number);
    return result;
  }
  template <typename T>
  int ReadKey(const std::string& key, T& value) {
    return board_.GetParameter(key.c_str(), &value);
  }

  Brix& board_;
  std::string prefix_;
  int sum_ = 0;
};

}  // namespace Zelk
