// An async Main with [STAThread], the call made before its first await.
using System;
using System.Threading.Tasks;

static class Program
{
    [STAThread]
    static async Task<int> Main()
    {
        Console.WriteLine(Apartments.GetVolume());
        await Task.Yield();
        return 0;
    }
}
