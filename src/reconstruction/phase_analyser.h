#pragma once

#include <cstddef>
#include <cstdint>

namespace Zelk {

// What GetKind answers: the sinusoidal analyser is always kKindSinusoidal; the Gray-code analyser
// is kKindGrayCode, whose quality weighs the Gray code's reliability, or kKindGrayCodeFitOnly,
// whose quality is the fit's alone.
constexpr int kKindSinusoidal = 1;
constexpr int kKindGrayCode = 3;
constexpr int kKindGrayCodeFitOnly = 5;

inline bool IsGrayCodeKind(int kind) { return kind == kKindGrayCode || kind == kKindGrayCodeFitOnly; }

// Common base of the analysers' settings records, so that GetParams can name both.
struct AnalyserParams {};

// Turns one camera's stack of pattern images into an absolute phase, a quality in [0, 1] and
// a mask of trusted pixels. Maps hold width * height elements, belong to the analyser and
// stay valid until its next Decode.
class PhaseAnalyserBase {
 public:
  virtual ~PhaseAnalyserBase() = default;

  // Decodes the stack; failures are exceptions (see the decoders).
  virtual void Decode(const std::uint8_t* images, const int& width, const int& height) = 0;
  // The settings in use: the copy the last Decode took.
  virtual const AnalyserParams* GetParams() const = 0;
  // kKindSinusoidal, kKindGrayCode or kKindGrayCodeFitOnly.
  virtual int GetKind() const = 0;
  virtual double* GetQualityMap() = 0;
  virtual double* GetPhaseMap() = 0;
  virtual std::uint8_t* GetMask() = 0;
  // The phase map with the invalid phase wherever the mask is 0.
  virtual double* GetMaskedPhaseMap() = 0;

 protected:
  PhaseAnalyserBase() = default;
  PhaseAnalyserBase(const PhaseAnalyserBase&) = delete;
  PhaseAnalyserBase& operator=(const PhaseAnalyserBase&) = delete;
};

// Writes the invalid phase into every element of `phase` whose mask entry is 0.
void MaskPhaseMap(double* phase, const std::uint8_t* mask, std::size_t count);

}  // namespace Zelk
