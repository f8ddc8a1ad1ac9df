/*
 * Prepares a phase analyser for a pattern, reusing the caller's object when it already belongs to
 * the right family and replacing it otherwise. The returned reference points into that analyser,
 * so it dies with the next replacement.
 */
#include "reconstruction/analyser_setup.h"

namespace Zelk {

double FringeMargin(int projector_type, double current) {
  switch (projector_type) {
    case 0: return 21.0 / 896.0;
    case 1: return 40.0 / 1280.0;
    case 2: return 0.0;
    default: return current;
  }
}

SinusoidalAnalyserParams& UseSinusoidalAnalyser(std::unique_ptr<PhaseAnalyserBase>& analyser,
                                                const PatternParams& pattern) {
  if (!analyser || analyser->GetKind() != kKindSinusoidal) {
    // Frees the old analyser first, so the two never exist together.
    analyser.reset();
    analyser = std::make_unique<SinusoidalFringeAnalyser>();
  }
  // The cast relies on the kind check above.
  SinusoidalAnalyserParams& s = static_cast<SinusoidalFringeAnalyser&>(*analyser).params;
  s.num_frequencies = pattern.num_frequencies;
  for (int i = 0; i < pattern.num_frequencies; ++i) {
    s.fringes[i] = pattern.fringes[i];
    s.steps[i] = pattern.steps[i];
  }
  return s;
}

GrayCodeAnalyserParams& UseGrayCodeAnalyser(std::unique_ptr<PhaseAnalyserBase>& analyser,
                                            const PatternParams& pattern) {
  if (!analyser || !IsGrayCodeKind(analyser->GetKind())) {
    analyser.reset();
    analyser = std::make_unique<GrayCodeAndSinusoidalFringeAnalyser>();
  }
  GrayCodeAnalyserParams& g = static_cast<GrayCodeAndSinusoidalFringeAnalyser&>(*analyser).params;
  g.kind = pattern.pattern_type == kPatternGrayCode ? kKindGrayCode : kKindGrayCodeFitOnly;
  // Gray code uses a single step count, the first entry.
  g.steps = pattern.steps[0];
  g.gray_bits = pattern.gray_bits;
  // Passing the present margin back in lets an unknown projector type leave it unchanged; type 1
  // gives 40 / 1280 = 0.03125.
  g.fringe_margin = FringeMargin(pattern.projector_type, g.fringe_margin);
  return g;
}

int BinarizeModeOf(int kind) { return kind == kKindGrayCode ? kBinarizePlain : kBinarizeRelative; }

}  // namespace Zelk
