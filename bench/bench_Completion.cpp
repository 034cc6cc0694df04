// Completion must not slow typing: a keystroke in the template editor, with the completion that
// follows it, on the schema of Firebird's EMPLOYEE sample and on one of 500 tables.
#include "app/CodeEditorU.h"
#include "app/CompletionU.h"

#include <QApplication>
#include <QKeyEvent>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

TCompletionSource Employee() {
    TCompletionSource source;
    source.Properties = {"Author", "Namespace"};
    source.Tables = {"COUNTRY",  "CUSTOMER",       "DEPARTMENT",       "EMPLOYEE",
                     "EMPLOYEE_PROJECT", "JOB",    "PHONE_LIST",       "PROJECT",
                     "PROJ_DEPT_BUDGET", "SALARY_HISTORY", "SALES"};
    return source;
}

TCompletionSource LargeSchema() {
    TCompletionSource source;
    source.Properties = {"Author", "Namespace"};
    for (int t = 0; t < 500; ++t)
        source.Tables.push_back("TABLE_" + std::to_string(t));
    return source;
}

// What CompleteAt costs for each character of a typical line, typed one by one.
void BM_CompleteAt(benchmark::State& state) {
    const TCompletionSource source = state.range(0) ? LargeSchema() : Employee();
    const std::string line = "<?php foreach ($DB->Fields('TABLE_4') as $f) echo $f['NAME'], $Author; ?>";
    for (auto _ : state)
        for (size_t n = 1; n <= line.size(); ++n)
            benchmark::DoNotOptimize(CompleteAt(std::string_view(line).substr(0, n), source));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(line.size()));
}
BENCHMARK(BM_CompleteAt)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A keystroke into the editor of a 2,000-line template, the list shown where it fits; argument
// 2 is the same editor without completion, the baseline.
void BM_Keystroke(benchmark::State& state) {
    const TCompletionSource source = state.range(0) == 1 ? LargeSchema() : Employee();
    TCodeEditor editor(true, false);
    if (state.range(0) != 2)
        new TCompleter(&editor, [&] { return source; });
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("<?php echo $DB->Fields('TABLE_%1')[0]['NAME']; ?>\r\n").arg(i);
    editor.setText(text);
    editor.show();
    editor.SendScintilla(QsciScintilla::SCI_DOCUMENTEND);
    const QString typed = QStringLiteral("$DB->Fields('TAB");
    for (auto _ : state) {
        for (const QChar c : typed) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(&editor, &press);
        }
        state.PauseTiming();
        editor.SendScintilla(QsciScintilla::SCI_AUTOCCANCEL);
        for (int i = 0; i < typed.size(); ++i)
            editor.SendScintilla(QsciScintilla::SCI_DELETEBACK);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * typed.size());
}
BENCHMARK(BM_Keystroke)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
