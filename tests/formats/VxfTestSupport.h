// Helpers of the VXF reader tests: XML snippets as DOM elements and the readers' error.
#pragma once

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <functional>
#include <string>

#include "formats/vxf/VxfError.h"

namespace kel::test {

// A parsed snippet; keeps its document alive while the element is used.
class Snippet {
 public:
  explicit Snippet(const std::string& xml) {
    QString message;
    mParsed = mDocument.setContent(QString::fromStdString(xml), &message);
    EXPECT_TRUE(mParsed) << "the snippet is not well-formed XML: " << message.toStdString() << "\n" << xml;
  }
  QDomElement Root() const { return mDocument.documentElement(); }

 private:
  QDomDocument mDocument;
  bool mParsed = false;
};

// Runs the call and gives the reason of the "ASSERT failed" error it throws; fails the test when
// it throws nothing or a bare text.
inline std::string RefusalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const XVxfRead& error) {
    EXPECT_EQ(static_cast<const std::string&>(error), "ASSERT failed");
    EXPECT_FALSE(error.Reason().empty());
    return error.Reason();
  } catch (const std::string& text) {
    ADD_FAILURE() << "a bare text was thrown: " << text;
    return text;
  }
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

}  // namespace kel::test
