// Helpers of the item-model tests: Qt's model tester with its findings collected, and a recorder
// of every change signal a model sends.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemModelTester>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <memory>
#include <ostream>
#include <vector>

// Lets test failures show Qt texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace rwtest {

// Runs QAbstractItemModelTester over the model while it lives and collects what it reports.
class CheckedModel {
 public:
  explicit CheckedModel(QAbstractItemModel* model) {
    Findings().clear();
    mPrevious = qInstallMessageHandler(&Collect);
    mTester = std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Warning);
  }
  ~CheckedModel() {
    mTester.reset();
    qInstallMessageHandler(mPrevious);
  }
  CheckedModel(const CheckedModel&) = delete;
  CheckedModel& operator=(const CheckedModel&) = delete;

  // The tester's findings so far; empty while the model behaves.
  static QStringList& Findings() {
    static QStringList findings;
    return findings;
  }

 private:
  static void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && context.category != nullptr &&
        QString::fromLatin1(context.category) == "qt.modeltest") {
      Findings().append(message);
    }
  }

  QtMessageHandler mPrevious = nullptr;
  std::unique_ptr<QAbstractItemModelTester> mTester;
};

// A QSignalSpy on every signal of an object, its own signals included.
class AllSignalsSpy {
 public:
  explicit AllSignalsSpy(QObject* object) {
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      // A signal with default arguments also has cloned shorter forms that fire with it.
      if (method.methodType() != QMetaMethod::Signal || (method.attributes() & QMetaMethod::Cloned) != 0)
        continue;
      const QByteArray signature = "2" + method.methodSignature();
      mSpies.push_back(std::make_unique<QSignalSpy>(object, signature.constData()));
    }
  }
  // Signals caught so far, of every kind.
  int Count() const {
    int count = 0;
    for (const auto& spy : mSpies) count += spy->count();
    return count;
  }

 private:
  std::vector<std::unique_ptr<QSignalSpy>> mSpies;
};

// Records each change notification of a model as one line, in order, and spies on every signal.
class ChangeLog : public QObject {
 public:
  explicit ChangeLog(QAbstractItemModel* model) : spy(model) {
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& tl, const QModelIndex& br) {
              lines.append(QStringLiteral("dataChanged %1,%2-%3,%4")
                               .arg(tl.row())
                               .arg(tl.column())
                               .arg(br.row())
                               .arg(br.column()));
            });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
      lines.append(QStringLiteral("rowsInserted %1-%2").arg(first).arg(last));
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
      lines.append(QStringLiteral("rowsRemoved %1-%2").arg(first).arg(last));
    });
    connect(model, &QAbstractItemModel::modelReset, this,
            [this] { lines.append(QStringLiteral("modelReset")); });
    connect(model, &QAbstractItemModel::layoutChanged, this,
            [this] { lines.append(QStringLiteral("layoutChanged")); });
  }
  AllSignalsSpy spy;
  QStringList lines;
};

// Runs one change of the model under the model tester and checks its outcome: whether it was
// accepted, the notifications it sent in order, nothing at all when refused, and no finding of the
// tester.
template <typename Change>
void ExpectModelChange(QAbstractItemModel& model, Change change, bool accepted,
                       const QStringList& expectedLines) {
  CheckedModel checked(&model);
  ChangeLog log(&model);
  EXPECT_EQ(change(), accepted);
  EXPECT_EQ(log.lines, expectedLines);
  if (!accepted) {
    EXPECT_EQ(log.spy.Count(), 0) << "a refused change emits nothing";
  }
  EXPECT_TRUE(CheckedModel::Findings().isEmpty()) << CheckedModel::Findings().join('\n').toStdString();
}

}  // namespace rwtest
