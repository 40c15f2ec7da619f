# The download dialog whole, on stand-ins of the few Windows Forms types it
# builds: the stand-in dialog raises Shown, then ticks its timers every
# Interval milliseconds until it is closed, so that the dialog's own handlers
# run the real download-catalog-url child against a loopback server.
. (Join-Path $PSScriptRoot 'TestHelpers.ps1')
. (Join-Path $PSScriptRoot 'Fixtures.ps1')

Add-Type -TypeDefinition @'
using System;
using System.Collections.Generic;
using System.Drawing;
using System.Threading;

namespace System.Windows.Forms
{
    [Flags] public enum AnchorStyles { None = 0, Top = 1, Bottom = 2, Left = 4, Right = 8 }
    public enum FormStartPosition { Manual, CenterScreen, WindowsDefaultLocation, WindowsDefaultBounds, CenterParent }
    public enum FormBorderStyle { None, FixedSingle, Fixed3D, FixedDialog, Sizable, FixedToolWindow, SizableToolWindow }
    public enum ProgressBarStyle { Blocks, Continuous, Marquee }
    public enum DialogResult { None, OK, Cancel }

    public class Control : IDisposable
    {
        private readonly List<Control> controls = new List<Control>();
        public string Text { get; set; }
        public Point Location { get; set; }
        public Size Size { get; set; }
        public AnchorStyles Anchor { get; set; }
        public List<Control> Controls { get { return controls; } }
        public bool IsDisposed { get; private set; }
        public void Dispose() { IsDisposed = true; }
    }

    public class Label : Control { }

    public class Button : Control
    {
        public event EventHandler Click;
        public void PerformClick() { if (Click != null) Click(this, EventArgs.Empty); }
    }

    public class ProgressBar : Control
    {
        private int value;
        public int Minimum { get; set; }
        public int Maximum { get; set; }
        public ProgressBarStyle Style { get; set; }
        public List<int> Values = new List<int>();
        public ProgressBar() { Maximum = 100; }
        public int Value
        {
            get { return value; }
            set
            {
                if (value < Minimum || value > Maximum) throw new ArgumentOutOfRangeException("Value", value.ToString());
                this.value = value;
                Values.Add(value);
            }
        }
    }

    public class FormClosingEventArgs : EventArgs { public bool Cancel { get; set; } }
    public delegate void FormClosingEventHandler(object sender, FormClosingEventArgs e);

    public class Timer : IDisposable
    {
        public static readonly List<Timer> All = new List<Timer>();
        public int Interval { get; set; }
        public bool Enabled { get; private set; }
        public bool IsDisposed { get; private set; }
        public event EventHandler Tick;
        public Timer() { Interval = 100; All.Add(this); }
        public void Start() { Enabled = true; }
        public void Stop() { Enabled = false; }
        public void Dispose() { Enabled = false; IsDisposed = true; }
        public void RaiseTick() { if (Enabled && Tick != null) Tick(this, EventArgs.Empty); }
    }

    public class Form : Control
    {
        // Called before every tick with the dialog and the tick's number: the
        // test's hand on the dialog (Cancel, the close box).
        public static Action<Form, int> OnTick;
        public static Form Last;
        public FormStartPosition StartPosition { get; set; }
        public FormBorderStyle FormBorderStyle { get; set; }
        public bool MinimizeBox { get; set; }
        public bool MaximizeBox { get; set; }
        public bool IsClosed { get; private set; }
        public object Owner { get; private set; }
        public int Ticks { get; private set; }
        public event EventHandler Shown;
        public event FormClosingEventHandler FormClosing;
        public Form() { MinimizeBox = true; MaximizeBox = true; }

        public DialogResult ShowDialog(object owner)
        {
            Last = this;
            Owner = owner;
            if (Shown != null) Shown(this, EventArgs.Empty);
            while (!IsClosed)
            {
                if (Ticks > 2000) throw new InvalidOperationException("the dialog never closed");
                Ticks++;
                if (OnTick != null) OnTick(this, Ticks);
                if (IsClosed) break;
                int wait = 0;
                foreach (Timer t in Timer.All.ToArray()) if (t.Enabled) wait = t.Interval;
                Thread.Sleep(wait > 0 ? wait : 10);
                foreach (Timer t in Timer.All.ToArray()) t.RaiseTick();
            }
            return DialogResult.Cancel;
        }

        // Close() and the close box both ask FormClosing first.
        public void Close()
        {
            if (IsClosed) return;
            FormClosingEventArgs e = new FormClosingEventArgs();
            if (FormClosing != null) FormClosing(this, e);
            if (!e.Cancel) IsClosed = true;
        }
    }
}
'@

. (Get-WindowScriptDefinitions)

$script:SiteDir = New-TestDirectory
$script:Server = Start-TestHttpServer -Root (Join-Path $script:SiteDir 'site')
New-TestCatalogSite -Dir $script:SiteDir -BaseUrl $script:Server.Url | Out-Null

# Temporary files go to a folder of the test's own, so that what the dialog
# leaves behind can be counted.
$env:TMPDIR = New-TestDirectory

function Reset-DialogTest([string]$Exe) {
    Reset-WindowScriptState
    Use-LogCapture
    $script:ManagerExe = $Exe
    $script:CatalogUrl = "$($script:Server.Url)/catalog.json"
    $script:DownloadCache = Join-Path (New-TestDirectory) 'cache'
    [System.Windows.Forms.Form]::OnTick = $null
    [System.Windows.Forms.Timer]::All.Clear()
}

function Get-DialogControl([string]$Type) {
    @([System.Windows.Forms.Form]::Last.Controls | Where-Object { $_.GetType().Name -eq $Type })
}

# A child that writes its first line and a partial file, then waits to be
# stopped.
function New-StalledChild {
    $path = Join-Path (New-TestDirectory) 'stalled'
    $part = Join-Path $script:DownloadCache "mods/alpha/1.2.0/$('0' * 64)/alpha-1.2.0.part"
    $pidFile = "$path.pid"
    [System.IO.File]::WriteAllText($path, "#!/bin/sh`necho `$`$ > '$pidFile'`nmkdir -p '$([System.IO.Path]::GetDirectoryName($part))'`nprintf 'x' > '$part'`necho '{`"event`":`"planned`",`"artifactCount`":1}'`nexec sleep 60`n")
    & chmod +x $path
    [pscustomobject]@{ Exe = $path; Part = $part; PidFile = $pidFile }
}

Test 'the dialog runs a real download to its end and leaves nothing behind' {
    Reset-DialogTest (Get-TestManagerExe)
    Invoke-CatalogDownloadWithProgressSafe @('alpha')
    $dialog = [System.Windows.Forms.Form]::Last
    Assert-Equal @('Downloading Velquarra Mods', 620, 240, 'CenterParent', $false, $false) @($dialog.Text, $dialog.Size.Width, $dialog.Size.Height, "$($dialog.StartPosition)", $dialog.MinimizeBox, $dialog.MaximizeBox)
    $bar = (Get-DialogControl 'ProgressBar')[0]
    Assert-Equal @(0, 1000, 1000) @($bar.Minimum, $bar.Maximum, $bar.Value)
    Assert-Equal @('Downloads complete', 'Installing from verified cache...', '', 'Cancel') @((Get-DialogControl 'Label' | ForEach-Object { $_.Text }) + (Get-DialogControl 'Button' | ForEach-Object { $_.Text }))
    $timer = [System.Windows.Forms.Timer]::All[0]
    Assert-Equal @(150, $false, $true) @($timer.Interval, $timer.Enabled, $timer.IsDisposed)
    Assert-True $dialog.IsDisposed 'dialog not released'
    Assert-Equal 0 @(Get-ChildItem -LiteralPath $env:TMPDIR -File).Count 'temporary files left behind'
    Assert-Equal 4 @(Get-ChildItem -LiteralPath $script:DownloadCache -Recurse -File -Filter '*.zip').Count 'artifacts in the cache'
    Assert-Equal 4 @($script:CapturedLog | Where-Object { $_.StartsWith('Downloaded to cache: ') }).Count
}

Test 'Cancel and the close box stop the child, delete the partial files and fail with "Download canceled."' {
    foreach ($how in @('Cancel', 'close box')) {
        Reset-DialogTest ''
        $child = New-StalledChild
        $script:ManagerExe = $child.Exe
        $script:Clicked = $false
        [System.Windows.Forms.Form]::OnTick = {
            param($dialog, $tick)
            # Once the child has printed its first line and made its file.
            if ($tick -ge 3 -and -not $script:Clicked -and (Test-Path -LiteralPath $child.Part)) {
                $script:Clicked = $true
                if ($how -eq 'Cancel') { ($dialog.Controls | Where-Object { $_.Text -eq 'Cancel' }).PerformClick() }
                else { $dialog.Close() }
            }
        }
        Assert-Throws { Invoke-CatalogDownloadWithProgressSafe @('alpha') } -Message 'Download canceled.' | Out-Null
        Assert-True $script:Clicked "$($how): never pressed"
        Assert-True (-not (Test-Path -LiteralPath $child.Part)) "$($how): the partial file is still there"
        $childId = [int]([System.IO.File]::ReadAllText($child.PidFile).Trim())
        Assert-Equal 0 @(Get-Process -Id $childId -ErrorAction SilentlyContinue).Count "$($how): the child still runs"
        Assert-Equal 0 @(Get-ChildItem -LiteralPath $env:TMPDIR -File).Count "$($how): temporary files left behind"
    }
}

Test 'a failed start and a failed download end the dialog with their error texts' {
    Reset-DialogTest (Join-Path (New-TestDirectory) 'missing.exe')
    Assert-Throws { Invoke-CatalogDownloadWithProgressSafe @() } -Message "Manager executable is missing: $($script:ManagerExe)" | Out-Null
    Assert-True ([System.Windows.Forms.Form]::Last.IsClosed) 'the dialog stayed open'

    Reset-DialogTest (Get-TestManagerExe)
    $package = Join-Path $script:SiteDir 'site/files/beta-2.0.0.zip'
    [System.IO.File]::Move($package, "$package.away")
    try {
        $message = Assert-Throws { Invoke-CatalogDownloadWithProgressSafe @('beta') }
    } finally {
        [System.IO.File]::Move("$package.away", $package)
    }
    Assert-True ($message.StartsWith('download-failed: ')) $message
    Assert-True ($message.Contains("`r`n`r`nURL: $($script:Server.Url)/files/beta-2.0.0.zip")) $message
    Assert-Equal 0 @(Get-ChildItem -LiteralPath $env:TMPDIR -File).Count 'temporary files left behind'

    Reset-DialogTest (Get-TestManagerExe)
    $script:DownloadCache = ''
    Assert-Throws { Invoke-CatalogDownloadWithProgressSafe @() } -Message 'Select a download cache folder first.' | Out-Null
}

Test 'the child runs in the executable''s own folder, also when its name is a wildcard pattern' {
    Reset-DialogTest ''
    $base = New-TestDirectory
    # "bin [x]" as a pattern names "bin x", which exists too.
    [void][System.IO.Directory]::CreateDirectory((Join-Path $base 'bin x'))
    $bin = Join-Path $base 'bin [x]'
    [void][System.IO.Directory]::CreateDirectory($bin)
    $script:ManagerExe = Join-Path $bin 'vqmodmanager'
    $seen = Join-Path $base 'cwd.txt'
    [System.IO.File]::WriteAllText($script:ManagerExe, "#!/bin/sh`npwd > '$seen'`necho '{`"event`":`"completed`",`"artifactCount`":0}'`n")
    & chmod +x $script:ManagerExe
    Invoke-CatalogDownloadWithProgressSafe @()
    Assert-Equal $bin ([System.IO.File]::ReadAllText($seen).Trim())
}

# Start-Process reads its program as a wildcard pattern: "dir [x] y" names
# the folder "dir x y" too, and "dir [x y" is no valid pattern at all. The
# manager in such a folder is a link to the real one; beside it a decoy of
# the same name records that it ran.
Test 'the download child is the manager itself, also in a folder whose name is a wildcard pattern' {
    foreach ($name in @('dir [x] y', 'dir [x y')) {
        Reset-DialogTest ''
        $base = New-TestDirectory
        $decoyDir = Join-Path $base 'dir x y'
        [void][System.IO.Directory]::CreateDirectory($decoyDir)
        $ran = Join-Path $base 'decoy-ran.txt'
        $decoy = Join-Path $decoyDir 'vqmodmanager'
        [System.IO.File]::WriteAllText($decoy, "#!/bin/sh`necho ran > '$ran'`necho '{`"event`":`"completed`",`"artifactCount`":0}'`n")
        & chmod +x $decoy
        $bin = Join-Path $base $name
        [void][System.IO.Directory]::CreateDirectory($bin)
        $script:ManagerExe = Join-Path $bin 'vqmodmanager'
        & ln -s (Get-TestManagerExe) $script:ManagerExe
        Invoke-CatalogDownloadWithProgressSafe @('alpha')
        Assert-True (-not (Test-Path -LiteralPath $ran)) "$($name): the decoy ran"
        Assert-Equal 4 @(Get-ChildItem -LiteralPath $script:DownloadCache -Recurse -File -Filter '*.zip').Count "$($name): artifacts in the cache"
        Assert-Equal 0 @(Get-ChildItem -LiteralPath $env:TMPDIR -File).Count "$($name): temporary files left behind"
    }
}

Stop-TestHttpServer $script:Server
Complete-Tests
