// Writes "dying" on stdout, then throws an exception that nothing catches, on
// the thread that DIE_ON names (main, or a new thread), as a program with a
// bug does: the runtime ends the process with the code of its exception,
// 0xE0434352.
using System;
using System.Threading;

Console.WriteLine("dying");
Console.Out.Flush();
switch (Environment.GetEnvironmentVariable("DIE_ON"))
{
    case "main":
        throw new InvalidOperationException("nothing catches this");
    case "thread":
        var thread = new Thread(() => throw new InvalidOperationException("nothing catches this"));
        thread.Start();
        thread.Join();
        break;
}
Console.Error.WriteLine("DIE_ON: main or thread");
return 2;
