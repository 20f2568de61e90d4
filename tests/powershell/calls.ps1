# Gets the volume through quorbelmitrane.dll beside this script, in the
# PowerShell context that the argument names, and prints one line: the
# thread's apartment as .NET reports it, and as COM does before and after the
# call, what the call answered and the level it left (-1 where nothing wrote
# it).
#   console          the thread of the console host (-File, -Command)
#   parallel         a ForEach-Object -Parallel script block
#   thread-job       Start-ThreadJob
#   new-powershell   [powershell]::Create(), in a runspace of its own
#   new-runspace     a runspace from [runspacefactory]::CreateRunspace()
#   sta-runspace     the same, with ApartmentState STA
#   null             a get and a set with a NULL pointer: their answers
param([Parameter(Mandatory)] [string] $Case)
$ErrorActionPreference = 'Stop'
$dll = Join-Path $PSScriptRoot 'quorbelmitrane.dll'
Add-Type -Namespace Quorbelmitrane -Name Native -MemberDefinition @"
[DllImport(@"$dll", CallingConvention = CallingConvention.StdCall, ExactSpelling = true)]
public static extern int VistaSoundVolume(int bSet, ref float pfLevel);
[DllImport(@"$dll", CallingConvention = CallingConvention.StdCall, ExactSpelling = true, EntryPoint = "VistaSoundVolume")]
public static extern int VistaSoundVolumeAt(int bSet, System.IntPtr pfLevel);
[DllImport("ole32.dll", ExactSpelling = true)]
public static extern int CoGetApartmentType(out int type, out int qualifier);
"@

$get = {
    function Com {
        $type = 0; $qualifier = 0
        $status = [Quorbelmitrane.Native]::CoGetApartmentType([ref]$type, [ref]$qualifier)
        if ($status -ne 0) { return 'none' }
        @('STA', 'MTA', 'NA', 'MAINSTA')[$type]
    }
    $before = Com
    $level = [float]-1
    $answer = [Quorbelmitrane.Native]::VistaSoundVolume(0, [ref]$level)
    "$([Threading.Thread]::CurrentThread.GetApartmentState()) (COM $before, then $(Com)), answer $answer, level $level"
}

function InRunspace([Management.Automation.Runspaces.Runspace] $Runspace) {
    $Runspace.Open()
    $shell = [powershell]::Create()
    $shell.Runspace = $Runspace
    $null = $shell.AddScript($get)
    $shell.Invoke()
    $shell.Dispose()
    $Runspace.Dispose()
}

switch ($Case) {
    'console' { & $get }
    # A script block cannot go to -Parallel through $using: its text can.
    'parallel' { $text = "$get"; 1 | ForEach-Object -Parallel { & ([scriptblock]::Create($using:text)) } }
    'thread-job' { Start-ThreadJob -ScriptBlock $get | Receive-Job -Wait -AutoRemoveJob }
    'new-powershell' { $shell = [powershell]::Create(); $null = $shell.AddScript($get); $shell.Invoke(); $shell.Dispose() }
    'new-runspace' { InRunspace ([runspacefactory]::CreateRunspace()) }
    'sta-runspace' {
        $runspace = [runspacefactory]::CreateRunspace()
        $runspace.ApartmentState = 'STA'
        InRunspace $runspace
    }
    'null' {
        "get $([Quorbelmitrane.Native]::VistaSoundVolumeAt(0, [IntPtr]::Zero)), set $([Quorbelmitrane.Native]::VistaSoundVolumeAt(1, [IntPtr]::Zero))"
    }
    default { throw "no case $Case" }
}
