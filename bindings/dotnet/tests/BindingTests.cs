// Checks the declarations of TabulonInterop.cs against the built library:
// names outside the BMP, progress, cancel from a second thread, an extra
// file, the exceptions for results 1 and 2 with the library's reason, and
// ConvertAsync with its progress, cancellation token and result.
//
//   mono binding_tests.exe SCRATCH_DIR
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Text;
using System.Threading;
using System.Threading.Tasks;
using Tabulon;

static class BindingTests
{
    static int failures;

    static void Check(bool ok, string what)
    {
        if (!ok)
        {
            failures++;
            Console.Error.WriteLine("FAILED: " + what);
        }
    }

    static string Report(int groups)
    {
        var s = new StringBuilder(
            "<html><head><title>t</title></head><body>\n<table id=\"maintable\"><tbody>\n" +
            "<tr><td class=\"columnHeading\">A</td><td class=\"columnHeading\">B</td></tr>\n");
        for (int g = 1; g <= groups; g++)
            s.Append("<tr><td rowspan=\"2\">G" + g + "</td><td>x</td></tr>\n<tr><td>y</td></tr>\n");
        return s.Append("</tbody></table>\n</body></html>\n").ToString();
    }

    static int Links(string index) =>
        File.ReadAllText(index).Split(new[] { "<a href=" }, StringSplitOptions.None).Length - 1;

    static string Fresh(string root, string name)
    {
        string dir = Path.Combine(root, name);
        Directory.CreateDirectory(dir);
        return dir;
    }

    static void AstralNamesProgressAndAnExtraFile(string root)
    {
        string dir = Fresh(root, "astral");
        string name = "Q1 \U0001F600 Ums\u00e4tze \U00020000";
        string report = Path.Combine(dir, "bericht \U0001F4CA.html");
        File.WriteAllText(report, Report(3));
        string extra = Path.Combine(dir, "logo \U0001F5BC.png");
        File.WriteAllText(extra, "png");
        string output = Fresh(dir, "out");
        var seen = new List<float>();
        int pages = Converter.Convert(report, name, output, false, maxRows: 1,
                                      extras: new[] { extra }, progress: f =>
                                      {
                                          GC.Collect();  // the callback must outlive a collection
                                          seen.Add(f);
                                      });
        string pageDir = Path.Combine(output, name, name);
        Check(pages == 3 && seen.Count == 3, "three pages, each reported");
        Check(seen.SequenceEqual(seen.OrderBy(f => f)) && seen[0] > 0, "progress grows");
        for (int i = 1; i <= 3; i++)
            Check(File.Exists(Path.Combine(pageDir, name + "(" + i + "-" + i + ").html")),
                  "page " + i + " carries the astral name whole");
        Check(File.ReadAllText(Path.Combine(pageDir, "logo \U0001F5BC.png")) == "png",
              "the extra file was moved beside the pages");
        Check(!File.Exists(extra), "the extra file is no longer where it was");
        Check(File.ReadAllText(Path.Combine(output, name, "index.html")).Contains(name),
              "the index names the report");
    }

    static void CancelFromASecondThread(string root)
    {
        string dir = Fresh(root, "cancel");
        string report = Path.Combine(dir, "big.html");
        File.WriteAllText(report, Report(20000));
        string output = Fresh(dir, "out");
        var started = new ManualResetEvent(false);
        var canceller = new Thread(() =>
        {
            started.WaitOne(60000);
            Converter.Cancel();
        });
        canceller.Start();
        int pages = Converter.Convert(report, "big", output, false, maxRows: 1,
                                      progress: f => started.Set());
        canceller.Join();
        Check(pages > 0 && pages < 20000, "cancelled after " + pages + " pages");
        Check(Links(Path.Combine(output, "big", "index.html")) == pages,
              "the pages written so far were delivered");

        // A zip of the same report, uncancelled: a cancel with nothing running is lost.
        Converter.Cancel();
        string archive = Path.Combine(dir, "big.zip");
        Check(Converter.Convert(report, "big", archive, true, maxRows: 5000) == 4,
              "the next conversion runs whole");
        Check(new FileInfo(archive).Length > 0, "the archive exists");
    }

    static void ResultsOneAndTwoThrow(string root)
    {
        string dir = Fresh(root, "errors");
        string plain = Path.Combine(dir, "plain.html");
        File.WriteAllText(plain, "<html><body><p>no table</p></body></html>");
        string report = Path.Combine(dir, "r.html");
        File.WriteAllText(report, Report(2));
        try
        {
            Converter.Convert(plain, "p", Fresh(dir, "out"), false);
            Check(false, "result 1 throws");
        }
        catch (TabulonInputException e)
        {
            Check(e.Result == ConvertResult.InputError, "result 1 is InputError");
        }
        try
        {
            Converter.Convert(report, "r", Path.Combine(dir, "missing", "r.zip"), true);
            Check(false, "result 2 throws");
        }
        catch (TabulonOutputException e)
        {
            Check(e.Result == ConvertResult.OutputError, "result 2 is OutputError");
        }
        // The raw declaration, as a host without the wrapper calls it.
        Check(NativeMethods.ConvertReport(report, "", Path.Combine(dir, "out"), 1 << 20, 10, false,
                                          null, 0, null) == 2,
              "an empty name is result 2 through the raw declaration");
    }

    static void AnExceptionInProgressCancelsAndIsThrownAfterwards(string root)
    {
        string dir = Fresh(root, "throws");
        string report = Path.Combine(dir, "big.html");
        File.WriteAllText(report, Report(3000));
        string output = Fresh(dir, "out");
        int calls = 0;
        try
        {
            Converter.Convert(report, "big", output, false, maxRows: 1, progress: f =>
            {
                if (++calls == 2)
                    throw new InvalidOperationException("enough");
            });
            Check(false, "the callback's exception is thrown again");
        }
        catch (InvalidOperationException e)
        {
            Check(e.Message == "enough", "the same exception");
        }
        Check(calls == 2, "progress not called again after it threw");
        Check(Links(Path.Combine(output, "big", "index.html")) < 3000, "the conversion was cancelled");
    }

    // Progress<T> posts to the thread pool here (no synchronization context);
    // this one reports on the converting thread, where the order is certain.
    sealed class InlineProgress : IProgress<float>
    {
        readonly Action<float> action;
        public InlineProgress(Action<float> action) { this.action = action; }
        public void Report(float value) => action(value);
    }

    static void ConvertAsyncReportsProgressAndHonoursItsToken(string root)
    {
        string dir = Fresh(root, "async");
        string report = Path.Combine(dir, "big.html");
        File.WriteAllText(report, Report(20000));
        string output = Fresh(dir, "out");

        // Cancelled through the token after the second page: the pages so far
        // are delivered and the result says it was cancelled.
        var source = new CancellationTokenSource();
        int reported = 0;
        ConversionResult cut = Converter.ConvertAsync(report, "big", output, false, maxRows: 1,
            progress: new InlineProgress(f =>
            {
                if (++reported == 2)
                    source.Cancel();
            }),
            cancellationToken: source.Token).Result;
        Check(cut.Cancelled, "the token's cancel is in the result");
        Check(cut.Pages >= 2 && cut.Pages < 20000, "cancelled after " + cut.Pages + " pages");
        Check(cut.Path == Path.Combine(output, "big"), "the delivered directory: " + cut.Path);
        Check(Links(Path.Combine(output, "big", "index.html")) == cut.Pages,
              "the pages written so far were delivered");

        // Whole, into the same directory: its own result, not the last one's.
        ConversionResult whole = Converter.ConvertAsync(report, "big", output, false,
                                                        maxRows: 5000).Result;
        Check(!whole.Cancelled && whole.Pages == 4, "a whole conversion is not cancelled");
        Check(whole.Path == Path.Combine(output, "big1"), "the next free name: " + whole.Path);

        // A token cancelled before the start converts nothing.
        var cancelled = new CancellationTokenSource();
        cancelled.Cancel();
        Task<ConversionResult> never = Converter.ConvertAsync(report, "never", output, false,
                                                              cancellationToken: cancelled.Token);
        try
        {
            never.Wait();
            Check(false, "a task with a cancelled token is cancelled");
        }
        catch (AggregateException e)
        {
            Check(e.InnerException is TaskCanceledException, "cancelled, not faulted");
        }
        Check(!Directory.Exists(Path.Combine(output, "never")), "nothing converted");

        // Results 1 and 2 fault the task with the library's reason.
        string plain = Path.Combine(dir, "plain.html");
        File.WriteAllText(plain, "<html><body><p>no table</p></body></html>");
        try
        {
            Converter.ConvertAsync(plain, "p", output, false).Wait();
            Check(false, "result 1 faults the task");
        }
        catch (AggregateException e)
        {
            var input = e.InnerException as TabulonInputException;
            Check(input != null && input.Reason.Length > 0 &&
                      input.Message == "not a readable matrix report: " + plain + ": " + input.Reason,
                  "result 1 with the library's reason: " + e.InnerException.Message);
        }
    }

    static int Main(string[] args)
    {
        string root = args[0];
        Check(Converter.Version == 1, "interface version 1");
        AstralNamesProgressAndAnExtraFile(root);
        CancelFromASecondThread(root);
        ResultsOneAndTwoThrow(root);
        AnExceptionInProgressCancelsAndIsThrownAfterwards(root);
        ConvertAsyncReportsProgressAndHonoursItsToken(root);
        Console.WriteLine(failures == 0 ? "binding tests passed" : failures + " checks failed");
        return failures == 0 ? 0 : 1;
    }
}
