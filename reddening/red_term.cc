// Placeholder until the reddening laws land.
#include "reddening/reddening.h"
namespace qv {
float CALR_LawOPT(float, FitLog&, std::int32_t&) { return 0.0f; }
float CCJR_LawOPT(float, FitLog&, std::int32_t&) { return 0.0f; }
float CCMR_LawOPT(float, float, FitLog&, std::int32_t&) { return 0.0f; }
float GDNR_LawOPT(float, std::string_view, FitLog&, std::int32_t&) { return 0.0f; }
void EvalRedTerm(const std::vector<float>& b_lambda, std::vector<float>& red_term, float, float& qlbdnorm, std::string_view, FitLog&, std::int32_t&) { red_term.assign(b_lambda.size(), 0.0f); qlbdnorm = 0.0f; }
}  // namespace qv
