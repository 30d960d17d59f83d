// Whether the application a request reads answered it.
//
// A stopped or hung application, or one the accessibility bus has cut off,
// answers no read: every one fails with kAXErrorCannotComplete, which the
// element reads take for "absent". Unwatched, its windows, tree and search
// would read as empty, indistinguishable from an application that has none
// of what was asked. AnswerWatch stands between an operation and the
// platform and notes every read that got no answer, so the operation can be
// refused instead of answered from nothing. A program that exposes no
// accessibility at all (it never registered with the accessibility bus)
// has no application element: every read of it fails with
// kAXErrorInvalidUIElement, and it too would read as empty.
//
// Contract:
//   * Every call is passed on to `inner` unchanged, and its result returned.
//   * unanswered() is true once any read (an attribute, several attributes,
//     action names, an owner's pid) has failed with kAXErrorCannotComplete.
//     Changes and actions are not counted: their own result codes reach the
//     reply.
//   * So it is once a read of `application` itself has failed with
//     kAXErrorInvalidUIElement.
//
// Not thread-safe, like every Platform.
#ifndef VESK_UISCOUT_ANSWER_WATCH_H_
#define VESK_UISCOUT_ANSWER_WATCH_H_

#include "platform/platform.h"

namespace vesk::uiscout {

class AnswerWatch final : public platform::Platform {
 public:
  AnswerWatch(platform::Platform& inner, platform::Element application)
      : inner_(inner), application_(std::move(application)) {}

  bool unanswered() const { return unanswered_; }

  bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
  platform::Element createApplication(pid_t pid) override { return inner_.createApplication(pid); }
  platform::AXError copyAttributeValue(const platform::Element& element, std::string_view attribute,
                                       platform::Value* out) override;
  std::vector<AttributeResult> copyAttributeValues(const platform::Element& element,
                                                   const std::vector<std::string_view>& attributes) override;
  void readAhead(const std::vector<platform::Element>& elements, std::string_view attribute) override {
    inner_.readAhead(elements, attribute);
  }
  platform::AXError setAttributeValue(const platform::Element& element, std::string_view attribute,
                                      const platform::Value& value) override {
    return inner_.setAttributeValue(element, attribute, value);
  }
  platform::AXError copyActionNames(const platform::Element& element, std::vector<std::string>* out) override;
  platform::AXError performAction(const platform::Element& element, std::string_view action) override {
    return inner_.performAction(element, action);
  }
  platform::AXError getPid(const platform::Element& element, pid_t* out) override;
  std::optional<platform::Value> copyWindowList(std::uint32_t options, std::uint32_t relativeToWindow) override {
    return inner_.copyWindowList(options, relativeToWindow);
  }
  std::vector<platform::RunningApp> runningApplications() override { return inner_.runningApplications(); }
  std::optional<platform::RunningApp> frontmostApplication() override { return inner_.frontmostApplication(); }
  std::optional<platform::RunningApp> runningApplicationWithPid(pid_t pid) override {
    return inner_.runningApplicationWithPid(pid);
  }
  bool isTerminated(const platform::RunningApp& app) override { return inner_.isTerminated(app); }
  bool activate(const platform::RunningApp& app, unsigned options) override { return inner_.activate(app, options); }
  bool terminate(const platform::RunningApp& app) override { return inner_.terminate(app); }
  void sleepFor(double seconds) override { inner_.sleepFor(seconds); }

 private:
  platform::AXError noted(platform::AXError err, const platform::Element& element) {
    if (err == platform::kAXErrorCannotComplete) unanswered_ = true;
    if (err == platform::kAXErrorInvalidUIElement && element == application_) unanswered_ = true;
    return err;
  }

  platform::Platform& inner_;
  platform::Element application_;
  bool unanswered_ = false;
};

}  // namespace vesk::uiscout

#endif  // VESK_UISCOUT_ANSWER_WATCH_H_
