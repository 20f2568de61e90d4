// Main without [STAThread], and the threads it starts, of the kind that
// APARTMENT_CASE names:
//   main        Main itself
//   thread      a new Thread whose apartment was not set
//   sta-thread  a Thread given SetApartmentState(ApartmentState.STA)
//   mta-thread  a Thread given SetApartmentState(ApartmentState.MTA)
//   task-run    a thread-pool thread, through Task.Run
using System;
using System.Threading;
using System.Threading.Tasks;

static class Program
{
    static int Main()
    {
        string? line = Environment.GetEnvironmentVariable("APARTMENT_CASE") switch
        {
            "main" => Apartments.GetVolume(),
            "thread" => Apartments.OnThread(null),
            "sta-thread" => Apartments.OnThread(ApartmentState.STA),
            "mta-thread" => Apartments.OnThread(ApartmentState.MTA),
            "task-run" => Task.Run(Apartments.GetVolume).Result,
            _ => null,
        };
        if (line is null)
        {
            Console.Error.WriteLine("APARTMENT_CASE: main, thread, sta-thread, mta-thread or task-run");
            return 2;
        }
        Console.WriteLine(line);
        return 0;
    }
}
