/*
 * Forwards the four kinds of read to the inner platform and passes each result code through
 * noted(), which may set the unanswered flag and hands the code back unchanged. Nothing clears the
 * flag, so one watch serves one request.
 */
#include "uiscout/answer_watch.h"

namespace vesk::uiscout {

using platform::AXError;

AXError AnswerWatch::copyAttributeValue(const platform::Element& element, std::string_view attribute,
                                        platform::Value* out) {
  return noted(inner_.copyAttributeValue(element, attribute, out), element);
}

std::vector<platform::Platform::AttributeResult> AnswerWatch::copyAttributeValues(
    const platform::Element& element, const std::vector<std::string_view>& attributes) {
  std::vector<AttributeResult> results = inner_.copyAttributeValues(element, attributes);
  // A batch has no code of its own, so each entry is noted; a single unanswered attribute is
  // enough to set the flag.
  for (const AttributeResult& r : results) (void)noted(r.error, element);
  return results;
}

AXError AnswerWatch::copyActionNames(const platform::Element& element, std::vector<std::string>* out) {
  return noted(inner_.copyActionNames(element, out), element);
}

AXError AnswerWatch::getPid(const platform::Element& element, pid_t* out) {
  return noted(inner_.getPid(element, out), element);
}

}  // namespace vesk::uiscout
