# Velquarra Mod Manager window.
#
# The manager executable writes this script into the per-user folder and
# starts Windows PowerShell 5.1 on it. Every action runs the executable as a
# child process and reads the JSON it prints. Keep this file plain ASCII with
# CR LF line ends: it is embedded into the executable byte for byte.

param(
    [string]$ManagerExe = '',
    [string]$CatalogUrl = '',
    [string]$GameRoot = '',
    [string]$DownloadCache = '',
    [string]$ManagerVersion = '',
    [switch]$SelfTest
)

Set-StrictMode -Version 3.0
$ErrorActionPreference = 'Stop'
Add-Type -AssemblyName System.Windows.Forms
Add-Type -AssemblyName System.Drawing
[System.Windows.Forms.Application]::EnableVisualStyles()
# Windows PowerShell 5.1 may offer only older TLS versions by default.
[System.Net.ServicePointManager]::SecurityProtocol = [System.Net.ServicePointManager]::SecurityProtocol -bor [System.Net.SecurityProtocolType]::Tls12

# The catalog service of this installation. A release package may name other
# URLs in its release-manifest.json beside the executable.
$script:ServiceBaseUrl = 'https://vqmods.example.com'
$script:DefaultCatalogUrl = $script:ServiceBaseUrl + '/api/v1/catalog.json'
$script:DefaultManagerReleaseUrl = $script:ServiceBaseUrl + '/api/v1/manager/latest.json'

#region Start-up, settings and game discovery

# Script state. The parameters already are the script-wide variables of the
# same names ($script:ManagerExe, $script:CatalogUrl, $script:GameRoot,
# $script:DownloadCache, $script:ManagerVersion); the rest starts empty.
$script:ScriptDir = $PSScriptRoot
$script:ManagerReleaseUrl = ''
$script:Catalog = $null
$script:State = $null
$script:LaunchPlan = $null
$script:Form = $null
$script:GameRootTextBox = $null
$script:CacheTextBox = $null
$script:ManagerExeLabel = $null
$script:StatusLabel = $null
$script:RuntimeStatusLabel = $null
$script:FrameworkStatusLabel = $null
$script:InstallRuntimeButton = $null
$script:UninstallRuntimeButton = $null
$script:RepairRuntimeButton = $null
$script:Grid = $null
$script:LogTextBox = $null
$script:LogLines = New-Object System.Collections.Generic.List[string]

function Test-BlankText($Value) {
    return [string]::IsNullOrWhiteSpace([string]$Value)
}

# The message of a caught error; a .NET method's failure arrives wrapped in
# "Exception calling ...", whose inner exception holds the system's text.
function Get-ErrorMessage($ErrorRecord) {
    $exception = $ErrorRecord
    if ($ErrorRecord -is [System.Management.Automation.ErrorRecord]) { $exception = $ErrorRecord.Exception }
    if ($exception -is [System.Management.Automation.MethodInvocationException] -and $null -ne $exception.InnerException) {
        $exception = $exception.InnerException
    }
    if ($exception -is [System.Exception]) { return $exception.Message }
    return [string]$ErrorRecord
}

# Path.Combine instead of Join-Path: Windows PowerShell's Join-Path fails on a
# drive letter that does not exist, and a typed path must only test false.
function Join-ScriptPath([string]$Base, [string[]]$Child) {
    $path = $Base
    foreach ($part in $Child) { $path = [System.IO.Path]::Combine($path, $part) }
    return $path
}

function Test-ScriptFolder([string]$Path) {
    if (Test-BlankText $Path) { return $false }
    try { return [bool](Test-Path -LiteralPath $Path -PathType Container) } catch { return $false }
}

function Test-ScriptFile([string]$Path) {
    if (Test-BlankText $Path) { return $false }
    try { return [bool](Test-Path -LiteralPath $Path -PathType Leaf) } catch { return $false }
}

# A path made absolute against the script's current folder.
function Get-AbsoluteScriptPath([string]$Path) {
    return $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Path)
}

function ConvertTo-Array($Value) {
    if ($null -eq $Value) { return }
    if ($Value -is [System.Array]) { return $Value }
    if ($Value -is [System.Collections.IList]) { return $Value }
    return @($Value)
}

function Get-PropertyValue($Object, [string]$Name, $Default = $null) {
    if ($null -eq $Object) { return $Default }
    $value = $null
    if ($Object -is [System.Collections.IDictionary]) {
        if (-not $Object.Contains($Name)) { return $Default }
        $value = $Object[$Name]
    } else {
        $property = $Object.PSObject.Properties[$Name]
        if ($null -eq $property) { return $Default }
        $value = $property.Value
    }
    if ($null -eq $value) { return $Default }
    return $value
}

# Steam writes one folder with "/" in one registry value and with "\" in
# another: both separators count alike, and the folder is kept as first
# found, written with the system's own separator (a backslash on Windows;
# tests on other systems pass one).
function Add-UniquePath($List, [string]$Path, [string]$Separator = [System.IO.Path]::DirectorySeparatorChar) {
    if ($null -eq $Path) { return }
    $normalized = $Path.Trim().TrimEnd([char[]]@('\', '/'))
    if (Test-BlankText $normalized) { return }
    $normalized = $normalized.Replace('/', $Separator).Replace('\', $Separator)
    foreach ($entry in $List) {
        $known = ([string]$entry).Replace('/', $Separator).Replace('\', $Separator)
        if ([string]::Equals($known, $normalized, [System.StringComparison]::OrdinalIgnoreCase)) { return }
    }
    [void]$List.Add($normalized)
}

function Get-GameWin64Path([string]$Root) {
    return Join-ScriptPath $Root @('Quendrix', 'Binaries', 'Win64')
}

function Test-VelquarraRoot([string]$Path) {
    if (Test-BlankText $Path) { return $false }
    try {
        $win64 = Get-GameWin64Path $Path
        if (-not (Test-ScriptFolder $win64)) { return $false }
        return (Test-ScriptFile (Join-ScriptPath $win64 @('Quendrix-Win64-Shipping.exe')))
    } catch {
        return $false
    }
}

function Get-PerUserDirectory {
    $base = [System.Environment]::GetEnvironmentVariable('LOCALAPPDATA')
    if (Test-BlankText $base) { $base = [System.IO.Path]::GetTempPath() }
    return Join-ScriptPath $base @('vqmodmanager')
}

function Get-DefaultDownloadCache {
    return Join-ScriptPath (Get-PerUserDirectory) @('downloads')
}

function Get-SettingsPath {
    return Join-ScriptPath (Get-PerUserDirectory) @('launcher-settings.json')
}

function Get-SupportReportDirectory {
    return Join-ScriptPath (Get-PerUserDirectory) @('support')
}

function Get-PackageDir {
    $packageDir = [System.Environment]::GetEnvironmentVariable('VQMODMANAGER_PACKAGE_DIR')
    if (-not (Test-BlankText $packageDir)) {
        try {
            $absolute = Get-AbsoluteScriptPath $packageDir
            if (Test-ScriptFolder $absolute) { return $absolute }
        } catch { }
    }
    if (Test-ScriptFile $script:ManagerExe) {
        try { return [System.IO.Path]::GetDirectoryName((Get-AbsoluteScriptPath $script:ManagerExe)) } catch { }
    }
    return $script:ScriptDir
}

function Get-PackageManifestPath {
    $packaged = Join-ScriptPath (Get-PackageDir) @('release-manifest.json')
    if (Test-ScriptFile $packaged) { return $packaged }
    return Join-ScriptPath $script:ScriptDir @('release-manifest.json')
}

# The release sidecar, read afresh at each use; null when it is missing or
# cannot be read or parsed.
function Read-ReleaseSidecar {
    try {
        $path = Get-PackageManifestPath
        if (-not (Test-ScriptFile $path)) { return $null }
        $text = [System.IO.File]::ReadAllText($path, [System.Text.Encoding]::UTF8)
        return ($text | ConvertFrom-Json)
    } catch {
        return $null
    }
}

function Get-ReleaseSidecarText([string]$Name) {
    try {
        $value = Get-PropertyValue (Read-ReleaseSidecar) $Name $null
        if ($null -eq $value) { return '' }
        return [string]$value
    } catch {
        return ''
    }
}

function Get-DefaultCatalogUrl {
    $url = Get-ReleaseSidecarText 'catalogUrl'
    if (Test-BlankText $url) { return $script:DefaultCatalogUrl }
    return $url
}

function Get-DefaultManagerReleaseUrl {
    $url = Get-ReleaseSidecarText 'managerReleaseUrl'
    if (Test-BlankText $url) { return $script:DefaultManagerReleaseUrl }
    return $url
}

function Get-DefaultManagerVersion {
    try {
        if (-not (Test-BlankText $script:ManagerVersion)) { return [string]$script:ManagerVersion }
        $version = Get-ReleaseSidecarText 'version'
        if (Test-BlankText $version) { return '' }
        return $version
    } catch {
        return ''
    }
}

function Get-ManagerWindowTitle {
    $version = Get-DefaultManagerVersion
    if (Test-BlankText $version) { return 'Velquarra Mod Manager' }
    return ('Velquarra Mod Manager v{0}' -f $version)
}

function Resolve-ManagerExecutable([string]$RequestedPath) {
    $candidates = New-Object System.Collections.Generic.List[string]
    if (-not (Test-BlankText $RequestedPath)) { $candidates.Add($RequestedPath) }
    $exeVariable = [System.Environment]::GetEnvironmentVariable('VQMODMANAGER_EXE')
    if (-not (Test-BlankText $exeVariable)) { $candidates.Add($exeVariable) }
    $packageVariable = [System.Environment]::GetEnvironmentVariable('VQMODMANAGER_PACKAGE_DIR')
    if (-not (Test-BlankText $packageVariable)) {
        try { $candidates.Add((Join-ScriptPath $packageVariable @('vqmodmanager.exe'))) } catch { }
    }
    $candidates.Add((Join-ScriptPath $script:ScriptDir @('vqmodmanager.exe')))
    # The developer build tree beside the script's folder: the Windows
    # release build, then a debug one.
    $treeRoot = [System.IO.Path]::GetDirectoryName(([string]$script:ScriptDir).TrimEnd([char[]]@('\', '/')))
    if (-not (Test-BlankText $treeRoot)) {
        $candidates.Add((Join-ScriptPath $treeRoot @('build', 'windows', 'vqmodmanager.exe')))
        $candidates.Add((Join-ScriptPath $treeRoot @('build', 'windows-debug', 'vqmodmanager.exe')))
    }
    foreach ($candidate in $candidates) {
        try {
            $absolute = Get-AbsoluteScriptPath $candidate
        } catch {
            continue
        }
        if (Test-ScriptFile $absolute) { return $absolute }
    }
    throw 'Could not find vqmodmanager.exe. Start this launcher from the extracted manager folder or pass -ManagerExe.'
}

# A settings file that cannot be read is said once, with where it is, and
# the start goes on with the defaults.
function Load-Settings {
    $path = Get-SettingsPath
    if ([System.IO.Directory]::Exists($path)) {
        Append-Log ('Could not read saved launcher settings: {0} is a folder, not a file; the defaults are used.' -f $path)
        return
    }
    if (-not (Test-ScriptFile $path)) { return }
    try {
        $text = [System.IO.File]::ReadAllText($path, [System.Text.Encoding]::UTF8)
        $settings = $text | ConvertFrom-Json
        $savedRoot = [string](Get-PropertyValue $settings 'gameRoot' '')
        $savedCache = [string](Get-PropertyValue $settings 'downloadCache' '')
    } catch {
        $message = [string](Get-ErrorMessage $_)
        if (-not $message.Contains($path)) { $message = '{0}: {1}' -f $path, $message }
        Append-Log ('Could not read saved launcher settings: {0}' -f $message)
        return
    }
    if ((Test-BlankText $script:GameRoot) -and -not (Test-BlankText $savedRoot)) { $script:GameRoot = $savedRoot }
    if ((Test-BlankText $script:DownloadCache) -and -not (Test-BlankText $savedCache)) { $script:DownloadCache = $savedCache }
}

# Writes the file whole: the text goes to a temporary file beside it, which
# then takes the settings file's place by rename, so a killed window or a
# full disk never leaves half a settings file behind. A failure names the
# settings file.
function Save-Settings {
    $path = Get-SettingsPath
    if ([System.IO.Directory]::Exists($path)) {
        throw ('Could not save launcher settings: {0} is a folder, not a file.' -f $path)
    }
    $settings = New-Object PSObject
    $settings | Add-Member -MemberType NoteProperty -Name 'gameRoot' -Value ([string]$script:GameRoot)
    $settings | Add-Member -MemberType NoteProperty -Name 'downloadCache' -Value ([string]$script:DownloadCache)
    $json = $settings | ConvertTo-Json
    $temporary = '{0}.{1}.tmp' -f $path, $PID
    try {
        [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($path))
        [System.IO.File]::WriteAllText($temporary, $json, (New-Object System.Text.UTF8Encoding $false))
        if ([System.IO.File]::Exists($path)) {
            try {
                # No backup file: PowerShell hands $null to a .NET text
                # parameter as "", which Replace refuses.
                [System.IO.File]::Replace($temporary, $path, [NullString]::Value)
            } catch {
                # A file system without replace-by-rename: overwrite in place.
                [System.IO.File]::Copy($temporary, $path, $true)
                [System.IO.File]::Delete($temporary)
            }
        } else {
            [System.IO.File]::Move($temporary, $path)
        }
    } catch {
        $message = [string](Get-ErrorMessage $_)
        try { [System.IO.File]::Delete($temporary) } catch { }
        if (-not $message.Contains($path)) { $message = '{0}: {1}' -f $path, $message }
        throw ('Could not save launcher settings: {0}' -f $message)
    }
}

# The last failure to save the settings that was logged; empty after a save
# that worked.
$script:SettingsSaveFailure = ''

function Sync-Inputs {
    if ($null -ne $script:GameRootTextBox) { $script:GameRoot = ([string]$script:GameRootTextBox.Text).Trim() }
    if ($null -ne $script:CacheTextBox) { $script:DownloadCache = ([string]$script:CacheTextBox.Text).Trim() }
    if (Test-BlankText $script:CatalogUrl) { $script:CatalogUrl = Get-DefaultCatalogUrl }
    if (Test-BlankText $script:DownloadCache) {
        $script:DownloadCache = Get-DefaultDownloadCache
        if ($null -ne $script:CacheTextBox) { $script:CacheTextBox.Text = $script:DownloadCache }
    }
    # The settings only carry the boxes over to the next start: a settings
    # file that cannot be written must not stop every action. Its failure is
    # logged once, until a save works again.
    try {
        Save-Settings
        $script:SettingsSaveFailure = ''
    } catch {
        $message = [string](Get-ErrorMessage $_)
        if ($message -cne $script:SettingsSaveFailure) { Append-Log $message }
        $script:SettingsSaveFailure = $message
    }
}

function Assert-GameRootSelected {
    if (Test-BlankText $script:GameRoot) { throw 'Select the Velquarra install folder first.' }
    if (-not (Test-VelquarraRoot $script:GameRoot)) {
        throw 'The selected folder does not look like a Velquarra install root. Select the folder that contains Quendrix\Binaries\Win64\Quendrix-Win64-Shipping.exe.'
    }
}

function Assert-GameRootEntered {
    if (Test-BlankText $script:GameRoot) { throw 'Enter or select a Velquarra install folder first.' }
}

function Assert-DownloadCache {
    if (Test-BlankText $script:DownloadCache) { throw 'Select a download cache folder first.' }
    try {
        [void][System.IO.Directory]::CreateDirectory($script:DownloadCache)
    } catch {
        throw (Get-ErrorMessage $_)
    }
}

function Get-SteamLibraryRoots {
    $steamRoots = New-Object System.Collections.Generic.List[string]
    foreach ($key in @('HKCU:\Software\Valve\Steam', 'HKLM:\SOFTWARE\WOW6432Node\Valve\Steam', 'HKLM:\SOFTWARE\Valve\Steam')) {
        try {
            $values = Get-ItemProperty -LiteralPath $key -ErrorAction Stop
            foreach ($name in @('SteamPath', 'InstallPath')) {
                $value = Get-PropertyValue $values $name $null
                if ($null -ne $value) { Add-UniquePath $steamRoots ([string]$value) }
            }
        } catch { }
    }
    foreach ($variable in @('ProgramFiles(x86)', 'ProgramFiles', 'ProgramW6432')) {
        $folder = [System.Environment]::GetEnvironmentVariable($variable)
        if (-not (Test-BlankText $folder)) {
            try { Add-UniquePath $steamRoots (Join-ScriptPath $folder @('Steam')) } catch { }
        }
    }
    Add-UniquePath $steamRoots 'C:\Program Files (x86)\Steam'

    $libraries = New-Object System.Collections.Generic.List[string]
    foreach ($root in $steamRoots) {
        if (-not (Test-ScriptFolder $root)) { continue }
        Add-UniquePath $libraries $root
        try {
            $vdf = Join-ScriptPath $root @('steamapps', 'libraryfolders.vdf')
            if (-not (Test-ScriptFile $vdf)) { continue }
            foreach ($line in [System.IO.File]::ReadAllLines($vdf)) {
                $match = [regex]::Match($line, '"path"\s+"([^"]+)"', [System.Text.RegularExpressions.RegexOptions]::IgnoreCase)
                if ($match.Success) { Add-UniquePath $libraries ($match.Groups[1].Value.Replace('\\', '\')) }
            }
        } catch { }
    }
    return $libraries.ToArray()
}

function Find-VelquarraInstallRoots {
    $roots = New-Object System.Collections.Generic.List[string]
    foreach ($library in @(Get-SteamLibraryRoots)) {
        foreach ($name in @('Quen Drix', 'Velquarra')) {
            try {
                $candidate = Join-ScriptPath $library @('steamapps', 'common', $name)
                if (Test-VelquarraRoot $candidate) { Add-UniquePath $roots $candidate }
            } catch { }
        }
    }
    return $roots.ToArray()
}

function AutoDetect-VelquarraRoot {
    $roots = @(Find-VelquarraInstallRoots)
    if ($roots.Count -eq 0) {
        throw 'Could not auto-detect Velquarra from Steam libraries. Use Browse and select the install folder manually.'
    }
    $script:GameRootTextBox.Text = $roots[0]
    Sync-Inputs
    if ($roots.Count -gt 1) { Append-Log ('Detected multiple Velquarra installs; using {0}.' -f $roots[0]) }
    Set-Status ('Detected Velquarra install: {0}' -f $roots[0])
}

#endregion

#region Command bridge and download progress

# The kind folders of the artifact cache, named as the executable writes them.
$script:CacheKindFolders = @('runtime', 'framework', 'mods')

function Test-TrueValue($Value) {
    return ($Value -is [bool] -and $Value)
}

# With -Unparsed, the output text is returned as it was read, for a caller
# that parses it only when it needs it (ConvertFrom-ManagerJson).
function Invoke-ManagerJson([string[]]$Arguments, [switch]$Unparsed) {
    return (Complete-ManagerCommand (Start-ManagerCommand $Arguments) -Unparsed:$Unparsed)
}

# Starts one command of Invoke-ManagerJson, both outputs read in the
# background, so that the caller can work while it runs; then
# Complete-ManagerCommand waits for it and gives its result.
function Start-ManagerCommand([string[]]$Arguments) {
    if (-not (Test-ScriptFile $script:ManagerExe)) {
        throw ('Manager executable is missing: {0}' -f $script:ManagerExe)
    }
    $process = $null
    try {
        $info = New-Object System.Diagnostics.ProcessStartInfo
        $info.FileName = $script:ManagerExe
        $info.Arguments = Join-CommandArguments $Arguments
        $info.WorkingDirectory = (Get-Location).ProviderPath
        $info.UseShellExecute = $false
        $info.CreateNoWindow = $true
        $info.RedirectStandardOutput = $true
        $info.RedirectStandardError = $true
        $info.StandardOutputEncoding = New-Object System.Text.UTF8Encoding $false
        $info.StandardErrorEncoding = New-Object System.Text.UTF8Encoding $false
        $process = [System.Diagnostics.Process]::Start($info)
        # Standard error is drained beside standard output, so that neither
        # pipe fills up and stalls the child; its text alone is no failure.
        $errorRead = $process.StandardError.ReadToEndAsync()
        $outputRead = $process.StandardOutput.ReadToEndAsync()
    } catch {
        if ($null -ne $process) { $process.Dispose() }
        throw (Get-ErrorMessage $_)
    }
    [pscustomobject]@{ Process = $process; OutputRead = $outputRead; ErrorRead = $errorRead }
}

function Complete-ManagerCommand($Command, [switch]$Unparsed) {
    try {
        $outputText = [string]$Command.OutputRead.Result
        $Command.Process.WaitForExit()
        $errorText = [string]$Command.ErrorRead.Result
        $exitCode = $Command.Process.ExitCode
    } catch {
        throw (Get-ErrorMessage $_)
    } finally {
        $Command.Process.Dispose()
    }
    if ($exitCode -ne 0) {
        if (-not (Test-BlankText $errorText)) { throw (Convert-ManagerErrorText $errorText) }
        throw ('vqmodmanager.exe exited with code {0}.' -f $exitCode)
    }
    # The output is JSON, which reads the same with any line ends and around
    # white space: a rewritten or trimmed copy of a catalog of millions of
    # lines would cost time and memory for nothing.
    if ($Unparsed) { return $outputText }
    return (ConvertFrom-ManagerJson $outputText)
}

# A command's output as Invoke-ManagerJson returns it: null when blank, else
# the parsed JSON; a parse failure fails with the parser's message.
function ConvertFrom-ManagerJson([string]$Text) {
    if (Test-BlankText $Text) { return $null }
    try {
        $result = $Text | ConvertFrom-Json
    } catch {
        throw (Get-ErrorMessage $_)
    }
    return $result
}

function Convert-ManagerErrorText([string]$ErrorText) {
    if ($null -eq $ErrorText) { return '' }
    $text = $ErrorText.Trim()
    if ($text.Length -eq 0) { return '' }
    $candidate = $text
    $first = $text.IndexOf('{')
    $last = $text.LastIndexOf('}')
    if ($first -ge 0 -and $last -gt $first) { $candidate = $text.Substring($first, $last - $first + 1) }
    $report = $null
    try { $report = $candidate | ConvertFrom-Json } catch { $report = $null }
    $complete = $null -ne $report -and $report -is [System.Management.Automation.PSCustomObject]
    if ($complete) {
        foreach ($key in @('code', 'message', 'hint', 'rollback')) {
            if ($null -eq $report.PSObject.Properties[$key]) { $complete = $false }
        }
    }
    if (-not $complete) {
        $plain = @(($text -replace "`r`n", "`n").Split([char]"`n") | ForEach-Object { Format-DisplayText $_ })
        return ($plain -join "`r`n")
    }

    # A report's values often quote catalog text (an id, a name, a URL):
    # each is shown on its own line, so that none can start a forged one.
    $lines = New-Object System.Collections.Generic.List[string]
    $lines.Add((Format-DisplayText ('{0}: {1}' -f $report.code, $report.message)))
    foreach ($group in @(@('hint', 'Hint'), @('rollback', 'Rollback'), @('path', 'Path'), @('url', 'URL'), @('expectedSha256', 'Expected SHA256'))) {
        $value = [string](Get-PropertyValue $report $group[0] '')
        if (-not (Test-BlankText $value)) {
            $lines.Add('')
            $lines.Add(('{0}: {1}' -f $group[1], (Format-DisplayText $value)))
        }
    }
    $actual = [string](Get-PropertyValue $report 'actualSha256' '')
    if (-not (Test-BlankText $actual)) { $lines.Add(('Actual SHA256: {0}' -f (Format-DisplayText $actual))) }
    $cause = Get-PropertyValue $report 'cause' $null
    if ($null -ne $cause -and $cause -is [System.Management.Automation.PSCustomObject]) {
        $lines.Add('')
        $lines.Add((Format-DisplayText ('Cause: {0}: {1}' -f (Get-PropertyValue $cause 'code' ''), (Get-PropertyValue $cause 'message' ''))))
        foreach ($group in @(@('hint', 'Cause hint'), @('path', 'Cause path'), @('url', 'Cause URL'))) {
            $value = [string](Get-PropertyValue $cause $group[0] '')
            if (-not (Test-BlankText $value)) { $lines.Add(('{0}: {1}' -f $group[1], (Format-DisplayText $value))) }
        }
    }
    return ($lines -join "`r`n")
}

# One command line that the Windows argument parser splits back into exactly
# these arguments: backslashes are doubled only where a quote follows them
# (inside the argument or the closing one), and an empty argument is "".
function Join-CommandArguments([string[]]$Arguments) {
    $parts = New-Object System.Collections.Generic.List[string]
    foreach ($argument in @($Arguments)) {
        $text = [string]$argument
        if ($text.Length -gt 0 -and $text -notmatch '[\s"]') {
            $parts.Add($text)
            continue
        }
        $quoted = New-Object System.Text.StringBuilder
        [void]$quoted.Append('"')
        $backslashes = 0
        foreach ($character in $text.ToCharArray()) {
            if ($character -eq '\') {
                $backslashes++
                continue
            }
            if ($character -eq '"') {
                [void]$quoted.Append([char]92, 2 * $backslashes + 1)
            } elseif ($backslashes -gt 0) {
                [void]$quoted.Append([char]92, $backslashes)
            }
            $backslashes = 0
            [void]$quoted.Append($character)
        }
        if ($backslashes -gt 0) { [void]$quoted.Append([char]92, 2 * $backslashes) }
        [void]$quoted.Append('"')
        $parts.Add($quoted.ToString())
    }
    return ($parts -join ' ')
}

function Invoke-ManagerJsonWithInstallDiagnostics([string[]]$Arguments, [string[]]$SelectedModIds) {
    try {
        return (Invoke-ManagerJson $Arguments)
    } catch {
        $message = Get-ErrorMessage $_
        $diagnostics = New-InstallFailureDiagnosticsText $SelectedModIds
        foreach ($line in ($diagnostics -split "`r`n")) { Append-Log $line }
        throw ($message + "`r`n`r`n" + $diagnostics)
    }
}

function New-InstallFailureDiagnosticsText([string[]]$SelectedModIds) {
    $lines = New-Object System.Collections.Generic.List[string]
    $lines.Add('Install failure diagnostics')
    $win64 = ''
    $exe = ''
    $mods = ''
    $rootBlank = Test-BlankText $script:GameRoot
    if (-not $rootBlank) {
        try {
            $win64 = Get-GameWin64Path $script:GameRoot
            $exe = Join-ScriptPath $win64 @('Quendrix-Win64-Shipping.exe')
            $mods = Join-ScriptPath $win64 @('Mods')
        } catch { }
    }
    Add-DiagnosticLine $lines 'game root' ((-not $rootBlank) -and (Test-ScriptFolder $script:GameRoot)) ([string]$script:GameRoot)
    Add-DiagnosticLine $lines 'Win64 folder' (Test-ScriptFolder $win64) $win64
    Add-DiagnosticLine $lines 'game executable' (Test-ScriptFile $exe) $exe
    Add-DiagnosticLine $lines 'Mods folder' (Test-ScriptFolder $mods) $mods
    try {
        $ids = @(Get-Process -Name 'Quendrix-Win64-Shipping' -ErrorAction SilentlyContinue | ForEach-Object { $_.Id })
        if ($ids.Count -eq 0) {
            Add-DiagnosticLine $lines 'Velquarra running' $true 'not running'
        } else {
            Add-DiagnosticLine $lines 'Velquarra running' $false ('running process id(s): {0}' -f ($ids -join ', '))
        }
    } catch {
        Add-DiagnosticLine $lines 'Velquarra running' $false (Get-ErrorMessage $_)
    }
    $writable = Test-DirectoryWritable $script:DownloadCache
    Add-DiagnosticLine $lines 'download cache writable' $writable.Ok $writable.Detail

    $catalog = $null
    try {
        $answer = Invoke-DiagnosticGet $script:CatalogUrl $false
        $catalog = $answer.Body | ConvertFrom-Json
        if ($null -eq $catalog) { throw 'the catalog document is empty' }
        Add-DiagnosticLine $lines 'catalog fetch' $true ('HTTP {0} {1}' -f $answer.StatusCode, $script:CatalogUrl)
        Add-DiagnosticLine $lines 'catalog parse' $true ('schema: {0}' -f (Get-PropertyValue $catalog 'schema' ''))
    } catch {
        $catalog = $null
        Add-DiagnosticLine $lines 'catalog fetch/parse' $false ('{0} - {1}' -f $script:CatalogUrl, (Get-ErrorMessage $_))
    }
    if ($null -ne $catalog) {
        try {
            $runtimeUrl = Get-PropertyValue (Get-PropertyValue (Get-PropertyValue $catalog 'runtime' $null) 'asset' $null) 'downloadUrl' ''
            $check = Test-UrlReachable ([string]$runtimeUrl)
            Add-DiagnosticLine $lines 'runtime package URL' $check.Ok $check.Detail
            $frameworkUrl = Get-PropertyValue (Get-PropertyValue $catalog 'framework' $null) 'packageUrl' ''
            $check = Test-UrlReachable ([string]$frameworkUrl)
            Add-DiagnosticLine $lines 'framework package URL' $check.Ok $check.Detail
            $catalogMods = @(ConvertTo-Array (Get-PropertyValue $catalog 'mods' $null))
            foreach ($id in @(ConvertTo-Array $SelectedModIds)) {
                $mod = $null
                foreach ($candidate in $catalogMods) {
                    if ([string]::Equals([string](Get-PropertyValue $candidate 'id' ''), [string]$id, [System.StringComparison]::OrdinalIgnoreCase)) {
                        $mod = $candidate
                        break
                    }
                }
                if ($null -eq $mod) {
                    Add-DiagnosticLine $lines ('selected mod {0}' -f $id) $false 'not present in catalog'
                    continue
                }
                $latest = Get-LatestCatalogVersion $mod
                if ($null -eq $latest) { continue }
                $check = Test-UrlReachable ([string](Get-PropertyValue $latest 'packageUrl' ''))
                Add-DiagnosticLine $lines ('selected mod {0} package URL' -f $id) $check.Ok $check.Detail
            }
        } catch {
            Add-DiagnosticLine $lines 'catalog contents' $false (Get-ErrorMessage $_)
        }
    }
    return ($lines -join "`r`n")
}

# One line, also when a mod id, a URL or a server's text holds a line break.
function Add-DiagnosticLine($Lines, [string]$Name, $Ok, [string]$Detail) {
    $line = '{0}: {1}' -f $Name, $(if (Test-TrueValue $Ok) { 'ok' } else { 'fail' })
    if (-not (Test-BlankText $Detail)) { $line = '{0} - {1}' -f $line, $Detail }
    [void]$Lines.Add((Format-DisplayText $line))
}

# The time limit of one diagnostics request, body included, and the most of
# a body it reads: the executable's own bound on a document.
$script:DiagnosticTimeoutMs = 15000
$script:DiagnosticBodyLimit = 10MB

# One GET within the time limit. Only "http://" and "https://" URLs are
# requested, as the executable fetches them: a WebRequest takes any scheme,
# and would open a "file://host/share/..." URL as \\host\share\..., an SMB
# connection that offers the player's Windows sign-in to that host.
# HttpWebRequest rather than Invoke-WebRequest: Windows PowerShell refuses a
# "Range" header given through -Headers, and it hands a body without a text
# type back as bytes.
function Invoke-DiagnosticGet([string]$Url, [bool]$FirstByteOnly) {
    if (-not ($Url.StartsWith('http://', [System.StringComparison]::Ordinal) -or $Url.StartsWith('https://', [System.StringComparison]::Ordinal))) {
        throw 'not probed: only http and https URLs are checked'
    }
    $clock = [System.Diagnostics.Stopwatch]::StartNew()
    $request = [System.Net.WebRequest]::Create($Url)
    $request.Method = 'GET'
    if ($FirstByteOnly) { $request.AddRange(0, 0) }
    $response = $null
    try {
        $response = Wait-DiagnosticStep $request.GetResponseAsync() $clock $request
        $status = [int]$response.StatusCode
        $body = ''
        if (-not $FirstByteOnly) {
            $stream = $response.GetResponseStream()
            $buffer = New-Object byte[] 65536
            $memory = New-Object System.IO.MemoryStream
            while ($true) {
                $read = [int](Wait-DiagnosticStep $stream.ReadAsync($buffer, 0, $buffer.Length) $clock $request)
                if ($read -le 0) { break }
                $memory.Write($buffer, 0, $read)
                if ($memory.Length -gt $script:DiagnosticBodyLimit) {
                    throw ('the document is larger than {0} bytes' -f $script:DiagnosticBodyLimit)
                }
            }
            $memory.Position = 0
            $body = (New-Object System.IO.StreamReader($memory, [System.Text.Encoding]::UTF8)).ReadToEnd()
        }
        return [pscustomobject]@{ StatusCode = $status; Body = $body }
    } finally {
        # Aborting drops the connection at once, where closing the response
        # could first read out the rest of a body that never ends.
        try { $request.Abort() } catch { }
        if ($null -ne $response) {
            try { $response.Close() } catch { }
        }
    }
}

# The result of one pending step of a diagnostics request; when the time
# limit of the whole request runs out first, the request is aborted and the
# step fails. A failed step fails with its own message.
function Wait-DiagnosticStep($Task, [System.Diagnostics.Stopwatch]$Clock, $Request) {
    $left = $script:DiagnosticTimeoutMs - $Clock.ElapsedMilliseconds
    $done = $false
    try {
        if ($left -gt 0) { $done = $Task.Wait([int]$left) }
    } catch {
        $failure = $_.Exception
        while ($null -ne $failure.InnerException -and ($failure -is [System.Management.Automation.MethodInvocationException] -or $failure -is [System.AggregateException])) {
            $failure = $failure.InnerException
        }
        throw $failure.Message
    }
    if (-not $done) {
        try { $Request.Abort() } catch { }
        throw ('no complete answer within {0} ms' -f $script:DiagnosticTimeoutMs)
    }
    return $Task.Result
}

function Test-UrlReachable([string]$Url) {
    if (Test-BlankText $Url) { return [pscustomobject]@{ Ok = $false; Detail = 'URL is empty' } }
    try {
        $answer = Invoke-DiagnosticGet $Url $true
        return [pscustomobject]@{ Ok = $true; Detail = ('HTTP {0} {1}' -f $answer.StatusCode, $Url) }
    } catch {
        return [pscustomobject]@{ Ok = $false; Detail = ('{0} - {1}' -f $Url, (Get-ErrorMessage $_)) }
    }
}

function Test-DirectoryWritable([string]$Path) {
    if (Test-BlankText $Path) { return [pscustomobject]@{ Ok = $false; Detail = 'path is empty' } }
    try {
        [void][System.IO.Directory]::CreateDirectory($Path)
        $probe = Join-ScriptPath $Path @(('.vqmodmanager-write-test-{0}.tmp' -f $PID))
        [System.IO.File]::WriteAllText($probe, 'test', (New-Object System.Text.UTF8Encoding $false))
        try { [System.IO.File]::Delete($probe) } catch { }
        return [pscustomobject]@{ Ok = $true; Detail = $Path }
    } catch {
        return [pscustomobject]@{ Ok = $false; Detail = ('{0} - {1}' -f $Path, (Get-ErrorMessage $_)) }
    }
}

function Get-LatestCatalogVersion($CatalogMod) {
    $versions = @(ConvertTo-Array (Get-PropertyValue $CatalogMod 'versions' $null))
    if ($versions.Count -eq 0) { return $null }
    return $versions[$versions.Count - 1]
}

function Get-CatalogDownloadPlan([string[]]$SelectedModIds) {
    Assert-DownloadCache
    return (Invoke-ManagerJson (@('download-plan-url', $script:CatalogUrl, $script:DownloadCache) + @(ConvertTo-Array $SelectedModIds)))
}

function Format-ArtifactLabel($Artifact) {
    return ('{0} {1} {2} ({3})' -f (Get-PropertyValue $Artifact 'kind' ''), (Get-PropertyValue $Artifact 'id' ''),
        (Get-PropertyValue $Artifact 'version' ''), (Get-PropertyValue $Artifact 'fileName' ''))
}

function Write-DownloadPlanLog($Plan) {
    foreach ($artifact in @(ConvertTo-Array (Get-PropertyValue $Plan 'artifacts' $null))) {
        if (Test-TrueValue (Get-PropertyValue $artifact 'cacheHit' $false)) {
            Append-Log ('Reusing cached download: {0}' -f (Format-ArtifactLabel $artifact))
        } else {
            Append-Log ('Download needed: {0}' -f (Format-ArtifactLabel $artifact))
        }
    }
}

function Test-DownloadPlanNeedsDownload($Plan) {
    foreach ($artifact in @(ConvertTo-Array (Get-PropertyValue $Plan 'artifacts' $null))) {
        if (-not (Test-TrueValue (Get-PropertyValue $artifact 'cacheHit' $false))) { return $true }
    }
    return $false
}

function Invoke-CatalogDownloadPreflight([string[]]$SelectedModIds) {
    $plan = Get-CatalogDownloadPlan $SelectedModIds
    Write-DownloadPlanLog $plan
    if (Test-DownloadPlanNeedsDownload $plan) {
        $null = Invoke-CatalogDownloadWithProgressSafe $SelectedModIds
    } else {
        Append-Log 'All required packages are already cached.'
    }
}

# The state of one download dialog. The dialog's own controls only mirror
# Title, Detail, BarValue, Marquee and Speed after each tick, so that the
# line handling below runs without a window.
function New-DownloadProgressState([string]$OutputPath, [string]$ErrorPath) {
    return [pscustomobject]@{
        Process       = $null
        OutputCopies  = @()
        OutputStreams = @()
        Completed     = $false
        Canceled      = $false
        LastError     = ''
        ArtifactCount = 0
        CurrentIndex  = 0
        ReadLines     = 0
        OutputPath    = $OutputPath
        ErrorPath     = $ErrorPath
        Title         = 'Preparing downloads...'
        Detail        = ''
        BarValue      = 0
        Marquee       = $false
        Speed         = ''
    }
}

# The whole text of a file the child may still hold open for writing; null
# when it cannot be read.
function Read-SharedTextFile([string]$Path) {
    try {
        if (-not [System.IO.File]::Exists($Path)) { return $null }
        $share = [System.IO.FileShare]::ReadWrite -bor [System.IO.FileShare]::Delete
        $stream = New-Object System.IO.FileStream($Path, [System.IO.FileMode]::Open, [System.IO.FileAccess]::Read, $share)
        try {
            $reader = New-Object System.IO.StreamReader($stream, (New-Object System.Text.UTF8Encoding $false))
            return $reader.ReadToEnd()
        } finally {
            $stream.Dispose()
        }
    } catch {
        return $null
    }
}

function Get-DownloadBarValue([double]$Value) {
    $rounded = [Math]::Round($Value, [System.MidpointRounding]::AwayFromZero)
    return [int][Math]::Max(0, [Math]::Min(1000, $rounded))
}

# Applies one progress event to the dialog state (the event table of the
# download dialog). Fails on an event it cannot apply.
function Set-DownloadProgressEvent($State, $ProgressEvent) {
    if ($ProgressEvent -isnot [System.Management.Automation.PSCustomObject]) { throw 'not a progress event' }
    $count = Get-PropertyValue $ProgressEvent 'artifactCount' $null
    if (-not (Test-BlankText $count)) { $State.ArtifactCount = [long]$count }
    $index = Get-PropertyValue $ProgressEvent 'index' $null
    if (-not (Test-BlankText $index)) { $State.CurrentIndex = [long]$index }
    $id = [string](Get-PropertyValue $ProgressEvent 'id' '')
    $fileName = [string](Get-PropertyValue $ProgressEvent 'fileName' '')
    $downloaded = [double](Get-PropertyValue $ProgressEvent 'downloadedBytes' 0)
    $speed = [double](Get-PropertyValue $ProgressEvent 'bytesPerSecond' 0)
    switch -CaseSensitive ([string](Get-PropertyValue $ProgressEvent 'event' '')) {
        'planned' {
            $State.Title = 'Checking download cache...'
            $State.Detail = '{0} artifact(s) required.' -f $State.ArtifactCount
            $State.Marquee = $false
            $State.BarValue = 0
        }
        'cacheHit' {
            $State.Title = 'Using cached download'
            $State.Detail = '{0} {1}' -f $id, $fileName
            if ($State.ArtifactCount -gt 0) {
                $State.Marquee = $false
                $State.BarValue = Get-DownloadBarValue ($State.CurrentIndex / $State.ArtifactCount * 1000)
            }
            $State.Speed = 'Already downloaded.'
            Append-Log ('Reusing cached download: {0} {1}' -f $id, $fileName)
        }
        'started' {
            $State.Title = 'Downloading {0}' -f $fileName
            $State.Detail = '{0} ({1} of {2})' -f $id, $State.CurrentIndex, $State.ArtifactCount
            $State.Speed = 'Starting...'
            Append-Log ('Downloading: {0} {1}' -f $id, $fileName)
        }
        'progress' {
            $total = Get-PropertyValue $ProgressEvent 'totalBytes' $null
            $totalBytes = 0.0
            if ($null -ne $total) { $totalBytes = [double]$total }
            if ($totalBytes -gt 0) {
                $State.Marquee = $false
                $State.BarValue = Get-DownloadBarValue ((($State.CurrentIndex - 1) + $downloaded / $totalBytes) / [Math]::Max(1, $State.ArtifactCount) * 1000)
                $State.Speed = '{0} / {1} at {2}/s' -f (Format-ByteCount $downloaded), (Format-ByteCount $totalBytes), (Format-ByteCount $speed)
            } else {
                $State.Marquee = $true
                $State.Speed = '{0} at {1}/s' -f (Format-ByteCount $downloaded), (Format-ByteCount $speed)
            }
        }
        'artifactCompleted' {
            $State.Title = 'Downloaded {0}' -f $fileName
            $State.Marquee = $false
            if ($State.ArtifactCount -gt 0) {
                $State.BarValue = Get-DownloadBarValue ($State.CurrentIndex / $State.ArtifactCount * 1000)
            }
            Append-Log ('Downloaded to cache: {0} {1}' -f $id, $fileName)
        }
        'completed' {
            $State.Title = 'Downloads complete'
            $State.Detail = 'Installing from verified cache...'
            $State.Marquee = $false
            $State.BarValue = 1000
            $State.Speed = ''
            $State.Completed = $true
        }
    }
}

# Applies the output lines not yet consumed. Without -Final a last line whose
# line break has not arrived is left for a later call; with it, every line
# counts.
function Update-DownloadProgressFromOutput($State, [switch]$Final) {
    $text = Read-SharedTextFile $State.OutputPath
    if ($null -eq $text) { return }
    $lines = @($text.Replace("`r`n", "`n").Split([char]"`n"))
    $complete = $lines.Count - 1
    if ($Final -and $lines[$lines.Count - 1].Length -gt 0) { $complete = $lines.Count }
    for ($i = $State.ReadLines; $i -lt $complete; $i++) {
        $line = $lines[$i].TrimEnd([char]"`r")
        $State.ReadLines = $i + 1
        if (Test-BlankText $line) { continue }
        try {
            $parsed = $line | ConvertFrom-Json
            Set-DownloadProgressEvent $State $parsed
        } catch {
            Append-Log ('Download output: {0}' -f $line)
        }
    }
}

# One timer tick of the download dialog: applies new lines and, once the
# child has ended, decides the outcome. Returns null while the dialog stays
# open, else "succeeded", "canceled" or "failed".
function Invoke-DownloadProgressTick($State) {
    Update-DownloadProgressFromOutput $State
    $process = $State.Process
    if ($null -eq $process -or -not $process.HasExited) { return $null }
    Wait-DownloadOutputCopies $State
    Update-DownloadProgressFromOutput $State -Final
    if ($State.Canceled) { return 'canceled' }
    $exitCode = Get-CompletedProcessExitCode $process
    $errorText = Read-SharedTextFile $State.ErrorPath
    if ($null -eq $errorText) { $errorText = '' }
    $State.LastError = $errorText
    if ($State.Completed -and ($exitCode -eq 0 -or (Test-BlankText $errorText))) { return 'succeeded' }
    if (Test-BlankText $State.LastError) {
        $State.LastError = 'download process exited with code {0}' -f (Format-ProcessExitCode $exitCode)
    }
    return 'failed'
}

# Starts download-catalog-url hidden in the executable's folder and keeps
# the child in the state. The program is named by its path alone, with no
# command look-up: Start-Process reads it as a wildcard pattern, so that a
# manager in a folder such as "vqmodmanager [0.1.24]" would start the
# program of a folder "vqmodmanager 0.1.24", and a lone "[" would fail every
# download. The child's two output streams are copied into the two files as
# they arrive, each write going straight to the file, so that the dialog
# follows the output while the child writes.
function Start-CatalogDownloadProcess([string[]]$Arguments, $State) {
    if (-not (Test-ScriptFile $script:ManagerExe)) {
        throw ('Manager executable is missing: {0}' -f $script:ManagerExe)
    }
    $info = New-Object System.Diagnostics.ProcessStartInfo
    $info.FileName = $script:ManagerExe
    $info.Arguments = Join-CommandArguments $Arguments
    $info.WorkingDirectory = [System.IO.Path]::GetDirectoryName($script:ManagerExe)
    $info.UseShellExecute = $false
    $info.CreateNoWindow = $true
    $info.RedirectStandardOutput = $true
    $info.RedirectStandardError = $true
    $share = [System.IO.FileShare]::ReadWrite -bor [System.IO.FileShare]::Delete
    try {
        $State.OutputStreams = @(
            (New-Object System.IO.FileStream($State.OutputPath, [System.IO.FileMode]::Create, [System.IO.FileAccess]::Write, $share, 1)),
            (New-Object System.IO.FileStream($State.ErrorPath, [System.IO.FileMode]::Create, [System.IO.FileAccess]::Write, $share, 1)))
        $process = [System.Diagnostics.Process]::Start($info)
        $State.Process = $process
        $State.OutputCopies = @(
            $process.StandardOutput.BaseStream.CopyToAsync($State.OutputStreams[0]),
            $process.StandardError.BaseStream.CopyToAsync($State.OutputStreams[1]))
    } catch {
        $message = Get-ErrorMessage $_
        Close-DownloadOutput $State
        throw $message
    }
}

# The child's last output may still be on its way into the files when the
# child has ended; the copies end once its streams are closed.
function Wait-DownloadOutputCopies($State) {
    $copies = @($State.OutputCopies)
    if ($copies.Count -eq 0) { return }
    try { [void][System.Threading.Tasks.Task]::WaitAll([System.Threading.Tasks.Task[]]$copies, 5000) } catch { }
}

# Ends the copies into the output files and closes the files.
function Close-DownloadOutput($State) {
    Wait-DownloadOutputCopies $State
    foreach ($stream in @($State.OutputStreams)) {
        try { $stream.Dispose() } catch { }
    }
    $State.OutputCopies = @()
    $State.OutputStreams = @()
}

# Cancel: stop the child and delete the partial downloads; the next tick
# sees the child gone and closes the dialog.
function Stop-CatalogDownload($State) {
    $State.Canceled = $true
    $process = $State.Process
    if ($null -ne $process) {
        try {
            if (-not $process.HasExited) {
                $process.Kill()
                [void]$process.WaitForExit(5000)
            }
        } catch {
            Append-Log ('Could not stop download process: {0}' -f (Get-ErrorMessage $_))
        }
    }
    Remove-PartialDownloads
}

function Invoke-CatalogDownloadWithProgressSafe([string[]]$SelectedModIds) {
    Assert-DownloadCache
    $arguments = @('download-catalog-url', $script:CatalogUrl, $script:DownloadCache) + @(ConvertTo-Array $SelectedModIds)
    $state = New-DownloadProgressState ([System.IO.Path]::GetTempFileName()) ([System.IO.Path]::GetTempFileName())
    $outcome = [pscustomobject]@{ Value = '' }
    $dialog = $null
    $timer = $null
    try {
        $dialog = New-Object System.Windows.Forms.Form
        $dialog.Text = 'Downloading Velquarra Mods'
        $dialog.Size = New-Object System.Drawing.Size(620, 240)
        $dialog.StartPosition = [System.Windows.Forms.FormStartPosition]::CenterParent
        $dialog.MinimizeBox = $false
        $dialog.MaximizeBox = $false
        $dialog.FormBorderStyle = [System.Windows.Forms.FormBorderStyle]::FixedDialog

        $titleLabel = New-Object System.Windows.Forms.Label
        $titleLabel.Location = New-Object System.Drawing.Point(16, 16)
        $titleLabel.Size = New-Object System.Drawing.Size(570, 22)
        $titleLabel.Text = $state.Title
        $dialog.Controls.Add($titleLabel)

        $detailLabel = New-Object System.Windows.Forms.Label
        $detailLabel.Location = New-Object System.Drawing.Point(16, 42)
        $detailLabel.Size = New-Object System.Drawing.Size(570, 36)
        $dialog.Controls.Add($detailLabel)

        $bar = New-Object System.Windows.Forms.ProgressBar
        $bar.Location = New-Object System.Drawing.Point(16, 84)
        $bar.Size = New-Object System.Drawing.Size(570, 24)
        $bar.Minimum = 0
        $bar.Maximum = 1000
        $dialog.Controls.Add($bar)

        $speedLabel = New-Object System.Windows.Forms.Label
        $speedLabel.Location = New-Object System.Drawing.Point(16, 116)
        $speedLabel.Size = New-Object System.Drawing.Size(570, 22)
        $dialog.Controls.Add($speedLabel)

        $cancelButton = New-Object System.Windows.Forms.Button
        $cancelButton.Text = 'Cancel'
        $cancelButton.Location = New-Object System.Drawing.Point(496, 156)
        $cancelButton.Size = New-Object System.Drawing.Size(90, 30)
        $cancelButton.Anchor = [System.Windows.Forms.AnchorStyles]::Bottom -bor [System.Windows.Forms.AnchorStyles]::Right
        $dialog.Controls.Add($cancelButton)

        $timer = New-Object System.Windows.Forms.Timer
        $timer.Interval = 150

        $showState = {
            $titleLabel.Text = $state.Title
            $detailLabel.Text = $state.Detail
            $speedLabel.Text = $state.Speed
            if ($state.Marquee) {
                $bar.Style = [System.Windows.Forms.ProgressBarStyle]::Marquee
            } else {
                $bar.Style = [System.Windows.Forms.ProgressBarStyle]::Continuous
                $bar.Value = $state.BarValue
            }
        }
        $timer.Add_Tick({
            $result = $null
            try {
                $result = Invoke-DownloadProgressTick $state
                & $showState
            } catch {
                $state.LastError = Get-ErrorMessage $_
                $result = 'failed'
            }
            if ($null -ne $result) {
                $timer.Stop()
                $outcome.Value = $result
                $dialog.Close()
            }
        })
        $dialog.Add_Shown({
            try {
                Start-CatalogDownloadProcess $arguments $state
                $timer.Start()
            } catch {
                $state.LastError = Get-ErrorMessage $_
                $outcome.Value = 'failed'
                $dialog.Close()
            }
        })
        $cancelButton.Add_Click({ Stop-CatalogDownload $state })
        # The close box ends the download like Cancel.
        $dialog.Add_FormClosing({
            if ($outcome.Value -eq '') {
                $timer.Stop()
                Stop-CatalogDownload $state
                $outcome.Value = 'canceled'
            }
        })

        [void]$dialog.ShowDialog($script:Form)
    } finally {
        if ($null -ne $timer) {
            $timer.Stop()
            $timer.Dispose()
        }
        if ($null -ne $state.Process) {
            # A dialog that ended another way never leaves the child running.
            try { if (-not $state.Process.HasExited) { $state.Process.Kill() } } catch { }
        }
        Close-DownloadOutput $state
        if ($null -ne $state.Process) { $state.Process.Dispose() }
        try { [System.IO.File]::Delete($state.OutputPath) } catch { }
        try { [System.IO.File]::Delete($state.ErrorPath) } catch { }
        if ($null -ne $dialog) { $dialog.Dispose() }
    }
    switch ($outcome.Value) {
        'succeeded' { return }
        'canceled' { throw 'Download canceled.' }
        default { throw (Convert-ManagerErrorText $state.LastError) }
    }
}

# Deletes the partial downloads of the cache: the ".part" files inside the
# folder of an artifact (<kind>/<id>/<version>/<sha256>/), at any depth
# there. Nothing else in the cache folder is the manager's: with a cache such
# as the player's Downloads folder, a browser's unfinished downloads lie
# beside ours. The walk never enters a folder link or junction.
function Remove-PartialDownloads {
    if (Test-BlankText $script:DownloadCache) { return }
    if (-not (Test-ScriptFolder $script:DownloadCache)) { return }
    $root = $null
    try { $root = New-Object System.IO.DirectoryInfo($script:DownloadCache) } catch { return }
    $pending = New-Object System.Collections.Generic.Stack[System.IO.DirectoryInfo]
    foreach ($kind in @(Get-RealSubfolders $root)) {
        if ($script:CacheKindFolders -cnotcontains $kind.Name) { continue }
        foreach ($id in @(Get-RealSubfolders $kind)) {
            foreach ($version in @(Get-RealSubfolders $id)) {
                foreach ($digest in @(Get-RealSubfolders $version)) {
                    if ($digest.Name -match '^[0-9A-Fa-f]{64}$') { $pending.Push($digest) }
                }
            }
        }
    }
    while ($pending.Count -gt 0) {
        $folder = $pending.Pop()
        $entries = @()
        try { $entries = @($folder.GetFileSystemInfos()) } catch { continue }
        foreach ($entry in $entries) {
            try {
                $isLink = ($entry.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0
                if ($entry -is [System.IO.DirectoryInfo]) {
                    if (-not $isLink) { $pending.Push($entry) }
                } elseif ($entry.Name.EndsWith('.part', [System.StringComparison]::OrdinalIgnoreCase)) {
                    $entry.Delete()
                }
            } catch { }
        }
    }
}

# The folders inside a folder that are no link or junction; none when it
# cannot be listed.
function Get-RealSubfolders([System.IO.DirectoryInfo]$Folder) {
    try {
        @($Folder.GetDirectories() | Where-Object { ($_.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -eq 0 })
    } catch { }
}

function Get-CompletedProcessExitCode($Process) {
    if ($null -eq $Process) { return $null }
    try {
        if (-not $Process.HasExited) { return $null }
        [void]$Process.WaitForExit(1000)
        $Process.Refresh()
        return [int]$Process.ExitCode
    } catch {
        Append-Log ('Could not read download process exit code: {0}' -f (Get-ErrorMessage $_))
        return $null
    }
}

function Format-ProcessExitCode($ExitCode) {
    if ($null -eq $ExitCode) { return 'unknown' }
    return [string]$ExitCode
}

function Format-ByteCount($Bytes) {
    $value = [double]$Bytes
    $culture = [System.Globalization.CultureInfo]::CurrentCulture
    if ($value -ge 1GB) { return ($value / 1GB).ToString('N2', $culture) + ' GB' }
    if ($value -ge 1MB) { return ($value / 1MB).ToString('N2', $culture) + ' MB' }
    if ($value -ge 1KB) { return ($value / 1KB).ToString('N1', $culture) + ' KB' }
    return ([long][Math]::Floor($value)).ToString($culture) + ' B'
}

function Format-OptionalByteCount($Bytes) {
    if ($null -eq $Bytes -or (Test-BlankText $Bytes)) { return '' }
    return (Format-ByteCount $Bytes)
}

#endregion

#region Main window and mod grid

$script:UserNoticePrefix = '__VQM_USER_NOTICE__'
# True while a window action runs: a click that arrives meanwhile is dropped.
$script:UiActionRunning = $false
# The text of the last catalog-url run while it is not parsed yet: see
# Refresh-ManagerView and Get-ManagerCatalog.
$script:CatalogJson = $null

function New-FormLabel([string]$Text, [int]$Left, [int]$Top, [int]$Width, [int]$Height, [string]$Anchor) {
    $label = New-Object System.Windows.Forms.Label
    $label.Text = $Text
    $label.Location = New-Object System.Drawing.Point($Left, $Top)
    $label.Size = New-Object System.Drawing.Size($Width, $Height)
    $label.Anchor = [System.Windows.Forms.AnchorStyles]$Anchor
    $label
}

function New-FormTextBox([int]$Left, [int]$Top, [int]$Width, [string]$Anchor) {
    $box = New-Object System.Windows.Forms.TextBox
    $box.Location = New-Object System.Drawing.Point($Left, $Top)
    $box.Width = $Width
    $box.Anchor = [System.Windows.Forms.AnchorStyles]$Anchor
    $box
}

function Initialize-Form {
    $form = New-Object System.Windows.Forms.Form
    $form.Text = Get-ManagerWindowTitle
    $form.StartPosition = [System.Windows.Forms.FormStartPosition]::CenterScreen
    # Wide enough for the second row of buttons, which ends at 1060.
    $form.MinimumSize = New-Object System.Drawing.Size(1100, 680)
    $form.Size = New-Object System.Drawing.Size(1180, 760)
    $form.ShowInTaskbar = $true
    $script:Form = $form

    $form.Controls.Add((New-FormLabel 'Velquarra' 12 16 90 20 'Top, Left'))
    $script:GameRootTextBox = New-FormTextBox 110 12 700 'Top, Left, Right'
    $form.Controls.Add($script:GameRootTextBox)
    $button = New-Button 'Detect' 820 10 92 { Invoke-UiAction 'Detect Velquarra' { AutoDetect-VelquarraRoot } }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)
    $button = New-Button 'Browse' 918 10 92 { Select-GameRoot }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)
    $button = New-Button 'Refresh' 1020 10 130 { Invoke-UiAction 'Refresh state' { Refresh-ManagerView } }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)

    $form.Controls.Add((New-FormLabel 'Cache' 12 52 90 20 'Top, Left'))
    $script:CacheTextBox = New-FormTextBox 110 48 810 'Top, Left, Right'
    $form.Controls.Add($script:CacheTextBox)
    $button = New-Button 'Browse' 930 46 100 { Select-CacheRoot }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)
    $button = New-Button 'Clean' 1040 46 110 { Invoke-UiAction 'Clean download cache' { Clear-DownloadCache } }
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Right'
    $form.Controls.Add($button)

    $script:ManagerExeLabel = New-FormLabel 'Manager executable: ' 110 84 1040 20 'Top, Left, Right'
    $form.Controls.Add($script:ManagerExeLabel)

    $group = New-Object System.Windows.Forms.GroupBox
    $group.Text = 'Runtime and framework'
    $group.Location = New-Object System.Drawing.Point(12, 112)
    $group.Size = New-Object System.Drawing.Size(1138, 68)
    $group.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Left, Right'
    $script:RuntimeStatusLabel = New-FormLabel 'UE4SS Runtime: select a game folder and refresh' 12 20 1110 18 'Top, Left, Right'
    $script:FrameworkStatusLabel = New-FormLabel 'VelquarraFramework: select a game folder and refresh' 12 42 1110 18 'Top, Left, Right'
    $group.Controls.Add($script:RuntimeStatusLabel)
    $group.Controls.Add($script:FrameworkStatusLabel)
    $form.Controls.Add($group)

    $grid = New-Object System.Windows.Forms.DataGridView
    $grid.Location = New-Object System.Drawing.Point(12, 190)
    $grid.Size = New-Object System.Drawing.Size(1138, 290)
    $grid.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Bottom, Left, Right'
    $grid.AllowUserToAddRows = $false
    $grid.AllowUserToDeleteRows = $false
    $grid.MultiSelect = $true
    $grid.SelectionMode = [System.Windows.Forms.DataGridViewSelectionMode]::FullRowSelect
    $grid.RowHeadersVisible = $false
    $grid.AutoSizeColumnsMode = [System.Windows.Forms.DataGridViewAutoSizeColumnsMode]::None
    $select = New-Object System.Windows.Forms.DataGridViewCheckBoxColumn
    $select.Name = 'Select'
    $select.HeaderText = ''
    $select.Width = 36
    $select.ReadOnly = $false
    $null = $grid.Columns.Add($select)
    Add-TextColumn $grid 'Kind' 'Kind' 80 $false
    Add-TextColumn $grid 'Source' 'Source' 90
    Add-TextColumn $grid 'Id' 'Id' 170
    Add-TextColumn $grid 'Name' 'Name' 170
    Add-TextColumn $grid 'Status' 'Status' 125
    Add-TextColumn $grid 'Installed' 'Installed' 70
    Add-TextColumn $grid 'Enabled' 'Enabled' 70
    Add-TextColumn $grid 'InstalledVersion' 'Installed Ver.' 95
    Add-TextColumn $grid 'CatalogVersion' 'Latest Ver.' 90
    Add-TextColumn $grid 'Size' 'Size' 80
    Add-TextColumn $grid 'Folder' 'Folder' 145 $false
    Add-TextColumn $grid 'Dependencies' 'Details' 230
    # A tick is only a pending edit until the cell loses focus; commit it at
    # once so that the selection a button reads is the one the user sees.
    $grid.Add_CurrentCellDirtyStateChanged({
        if ($script:Grid.IsCurrentCellDirty) {
            $null = $script:Grid.CommitEdit([System.Windows.Forms.DataGridViewDataErrorContexts]::Commit)
        }
    })
    $script:Grid = $grid
    $form.Controls.Add($grid)

    $script:InstallRuntimeButton = New-Button 'Install Runtime + Framework' 12 492 190 { Invoke-UiAction 'Install runtime and framework' { Install-RuntimeAndFramework } }
    $script:UninstallRuntimeButton = New-Button 'Uninstall Runtime + Framework' 210 492 205 { Invoke-UiAction 'Uninstall runtime and framework' { Uninstall-RuntimeAndFramework } }
    $script:RepairRuntimeButton = New-Button 'Repair Runtime + Framework' 423 492 185 { Invoke-UiAction 'Repair runtime and framework' { Repair-RuntimeAndFramework } }
    $form.Controls.Add($script:InstallRuntimeButton)
    $form.Controls.Add($script:UninstallRuntimeButton)
    $form.Controls.Add($script:RepairRuntimeButton)

    $form.Controls.Add((New-Button 'Install Selected' 12 530 130 { Invoke-UiAction 'Install selected mods' { Install-SelectedMods } }))
    $form.Controls.Add((New-Button 'Repair Selected' 150 530 125 { Invoke-UiAction 'Repair selected mods' { Repair-SelectedMods } }))
    $form.Controls.Add((New-Button 'Enable' 283 530 85 { Invoke-UiAction 'Enable selected mods' { Set-SelectedModState $true } }))
    $form.Controls.Add((New-Button 'Disable' 376 530 85 { Invoke-UiAction 'Disable selected mods' { Set-SelectedModState $false } }))
    $form.Controls.Add((New-Button 'Uninstall' 469 530 90 { Invoke-UiAction 'Uninstall selected mods' { Uninstall-SelectedMods } }))
    $form.Controls.Add((New-Button 'Configure' 567 530 95 { Invoke-UiAction 'Configure selected mod' { Configure-SelectedMod } }))
    $form.Controls.Add((New-Button 'Launch Velquarra' 670 530 130 { Invoke-UiAction 'Launch Velquarra' { Launch-Velquarra } }))
    $form.Controls.Add((New-Button 'Check Updates' 808 530 120 { Invoke-UiAction 'Check updates' { Check-Updates } }))
    $form.Controls.Add((New-Button 'Support Report' 936 530 124 { Invoke-UiAction 'Create support report' { Export-SupportReport } }))
    # The two rows of buttons under the grid stay with the status line and
    # the log at the bottom, so that the grid alone takes up a change of
    # height.
    foreach ($control in $form.Controls) {
        if ($control -is [System.Windows.Forms.Button] -and $control.Top -gt $grid.Top) {
            $control.Anchor = [System.Windows.Forms.AnchorStyles]'Bottom, Left'
        }
    }

    $script:StatusLabel = New-FormLabel '' 12 566 1138 22 'Bottom, Left, Right'
    $form.Controls.Add($script:StatusLabel)

    $log = New-Object System.Windows.Forms.TextBox
    $log.Location = New-Object System.Drawing.Point(12, 594)
    $log.Size = New-Object System.Drawing.Size(1138, 108)
    $log.Anchor = [System.Windows.Forms.AnchorStyles]'Bottom, Left, Right'
    $log.Multiline = $true
    $log.ScrollBars = [System.Windows.Forms.ScrollBars]::Vertical
    $log.ReadOnly = $true
    $script:LogTextBox = $log
    $form.Controls.Add($log)

    $form.Add_Shown({
        $script:Form.WindowState = [System.Windows.Forms.FormWindowState]::Normal
        $script:Form.TopMost = $true
        $script:Form.BringToFront()
        $script:Form.Activate()
        $script:Form.TopMost = $false
        # Queued, so that the window is painted before the first commands run.
        $null = $script:Form.BeginInvoke([System.Action] { Invoke-UiAction 'Refresh state' { Refresh-ManagerView } })
    })

    Set-RuntimeFrameworkActionState $false $false
}

function New-Button([string]$Text, [int]$Left, [int]$Top, [int]$Width, [scriptblock]$OnClick) {
    $button = New-Object System.Windows.Forms.Button
    $button.Text = $Text
    $button.Location = New-Object System.Drawing.Point($Left, $Top)
    $button.Size = New-Object System.Drawing.Size($Width, 30)
    $button.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Left'
    $button.Add_Click($OnClick)
    $button
}

function Add-TextColumn($Grid, [string]$Name, [string]$Header, [int]$Width, [bool]$Visible = $true) {
    $column = New-Object System.Windows.Forms.DataGridViewTextBoxColumn
    $column.Name = $Name
    $column.HeaderText = $Header
    $column.Width = $Width
    $column.ReadOnly = $true
    $column.Visible = $Visible
    $null = $Grid.Columns.Add($column)
}

function Get-StatusText {
    if ($null -ne $script:StatusLabel) { return [string]$script:StatusLabel.Text }
    return $script:LastStatus
}

function Set-WaitCursor([bool]$Waiting) {
    if ($null -eq $script:Form) { return }
    $script:Form.UseWaitCursor = $Waiting
    if ($Waiting) {
        [System.Windows.Forms.Cursor]::Current = [System.Windows.Forms.Cursors]::WaitCursor
    } else {
        [System.Windows.Forms.Cursor]::Current = [System.Windows.Forms.Cursors]::Default
    }
}

# One action at a time. The window handles pending events inside an action
# (to paint its status, and once more at the end), so a second click, or one
# made while a command blocked the window, reaches a button's handler while
# the first action still runs: it is dropped there, never run inside the
# first action or queued to run after it.
function Invoke-UiAction([string]$Description, [scriptblock]$Action) {
    if ($script:UiActionRunning) { return }
    try {
        $script:UiActionRunning = $true
        Sync-Inputs
        Set-WaitCursor $true
        $pending = "$Description..."
        Set-Status $pending
        if ($null -ne $script:Form) { [System.Windows.Forms.Application]::DoEvents() }
        & $Action
        if ((Get-StatusText) -ceq $pending) { Set-Status "$Description complete." }
    } catch {
        $message = [string](Get-ErrorMessage $_)
        if ($message.StartsWith($script:UserNoticePrefix, [System.StringComparison]::Ordinal)) {
            $notice = $message.Substring($script:UserNoticePrefix.Length)
            Set-Status $notice
            Append-Log $notice
        } else {
            Show-Error $message $Description
        }
    } finally {
        try { Set-WaitCursor $false } catch { }
        try { if ($null -ne $script:Form) { [System.Windows.Forms.Application]::DoEvents() } } catch { }
        $script:UiActionRunning = $false
    }
}

function Stop-UserActionNotice([string]$Message) {
    throw ($script:UserNoticePrefix + $Message)
}

# The catalog is the largest output by far, and with a game root nothing
# reads it: its text is kept and parsed only when asked for
# (Get-ManagerCatalog).
function Refresh-ManagerView {
    $script:CatalogJson = Invoke-ManagerJson @('catalog-url', $script:CatalogUrl) -Unparsed
    $script:Catalog = $null
    if (-not [string]::IsNullOrWhiteSpace($script:GameRoot)) {
        # The root is not tested here: the executable reports what is wrong
        # with a root in its state and launch plan.
        $stateJson = Invoke-ManagerJson @('catalog-state-url', $script:GameRoot, $script:CatalogUrl) -Unparsed
        # The launch plan runs while the state is parsed. What is stored and
        # what fails is as if one ran after the other: a state that does not
        # parse fails the refresh first (the plan is waited for and dropped),
        # and a plan that fails, even to start, fails it after the state is
        # stored.
        $planCommand = $null
        $planStartError = $null
        try { $planCommand = Start-ManagerCommand @('launch-plan-url', $script:GameRoot, $script:CatalogUrl) } catch { $planStartError = Get-ErrorMessage $_ }
        $stateError = $null
        try { $state = ConvertFrom-ManagerJson $stateJson } catch { $stateError = Get-ErrorMessage $_ }
        if ($null -ne $stateError) {
            if ($null -ne $planCommand) { try { $null = Complete-ManagerCommand $planCommand -Unparsed } catch { } }
            throw $stateError
        }
        $script:State = $state
        if ($null -ne $planStartError) { throw $planStartError }
        $script:LaunchPlan = Complete-ManagerCommand $planCommand
        Set-Status (Get-LaunchPlanStatusText $script:LaunchPlan)
        # The executable only reports the folder's absence among its launch
        # issues: say it plainly, with the way out.
        if (-not (Test-ScriptFolder $script:GameRoot)) {
            Set-Status "Game folder not found: $($script:GameRoot). Use Detect or Browse to select the Velquarra install folder."
        }
    } else {
        $script:State = $null
        $script:LaunchPlan = $null
        $null = Get-ManagerCatalog
        Set-Status 'Catalog loaded. Select a Velquarra install folder to inspect state.'
    }
    Populate-ModGrid
}

# Walking the list counts its items whether the helper hands the list back
# whole or item by item.
function Get-ItemCount($Value) {
    $count = 0
    foreach ($item in (ConvertTo-Array $Value)) { $count++ }
    return $count
}

function Get-LaunchPlanStatusText($Plan) {
    if ($Plan.ready -eq $true) {
        $warnings = Get-ItemCount (Get-PropertyValue $Plan 'warnings' $null)
        if ($warnings -gt 0) { return "Ready to launch with $warnings warning(s)." }
        return 'Ready to launch.'
    }
    $issues = Get-ItemCount $Plan.blockingIssues
    return "Launch blocked by $issues issue(s)."
}

# The last catalog-url result: parsed from its kept text on first use.
function Get-ManagerCatalog {
    if ($null -ne $script:CatalogJson) {
        $script:Catalog = ConvertFrom-ManagerJson $script:CatalogJson
        $script:CatalogJson = $null
    }
    return $script:Catalog
}

# The rows are built before the grid is touched, so that a failure leaves the
# old rows, and go in with one call while the grid's layout is suspended, so
# that it lays out and paints once, not once a row.
function Populate-ModGrid {
    $lists = @()
    if ($null -ne $script:State) {
        $lists = @(@{ Kind = 'catalog'; Mods = (Get-PropertyValue $script:State 'mods' $null) },
            @{ Kind = 'unknown'; Mods = (Get-PropertyValue $script:State 'unknownInstalledMods' $null) },
            @{ Kind = 'invalid'; Mods = (Get-PropertyValue $script:State 'invalidInstalledMods' $null) })
    } else {
        $catalog = Get-ManagerCatalog
        if ($null -ne $catalog) { $lists = @(@{ Kind = 'catalog-only'; Mods = (Get-PropertyValue $catalog 'mods' $null) }) }
    }
    $rows = New-ModGridRows $lists
    $script:Grid.SuspendLayout()
    try {
        Clear-ModGrid
        Update-RuntimeFrameworkStatus
        if ($rows.Length -gt 0) { $script:Grid.Rows.AddRange($rows) }
    } finally {
        $script:Grid.ResumeLayout()
    }
}

# The grid rows of the given lists of mods, each with its row kind:
# "catalog" (state mods), "unknown", "invalid" or "catalog-only" (catalog
# mods without a state), in one pass. A PowerShell function call costs more
# than all the rest of a row, and a catalog has thousands, so the cell texts
# of Format-Boolean, Format-OptionalByteCount and Format-Dependencies are
# written out in the loop, and a row only goes through New-ModGridRow when
# its texts need the display filter. Strict mode is off in this function
# alone, so that a key the JSON lacks reads as null, as Get-PropertyValue
# would give it, without a call per cell.
function New-ModGridRows([object[]]$Lists) {
    Set-StrictMode -Off
    $grid = $script:Grid
    $count = $grid.Columns.Count
    $at = @{}
    foreach ($column in $grid.Columns) { $at[$column.Name] = $column.Index }
    $selectAt = $at['Select']; $kindAt = $at['Kind']; $sourceAt = $at['Source']; $idAt = $at['Id']; $nameAt = $at['Name']
    $statusAt = $at['Status']; $installedAt = $at['Installed']; $enabledAt = $at['Enabled']; $installedVersionAt = $at['InstalledVersion']
    $catalogVersionAt = $at['CatalogVersion']; $sizeAt = $at['Size']; $folderAt = $at['Folder']; $detailsAt = $at['Dependencies']
    $culture = [System.Globalization.CultureInfo]::CurrentCulture
    $filter = $script:DisplayTextPattern
    # Every text cell starts empty and the tick box unticked.
    $blank = [object[]]::new($count)
    for ($i = 0; $i -lt $count; $i++) { $blank[$i] = '' }
    $blank[$selectAt] = $false

    $rows = New-Object System.Collections.Generic.List[System.Windows.Forms.DataGridViewRow]
    foreach ($list in $Lists) {
        $kind = $list.Kind
        foreach ($mod in $list.Mods) {
            $values = $blank.Clone()
            $size = $null
            if ($kind -eq 'catalog') {
                $values[$kindAt] = 'catalog'
                $values[$sourceAt] = 'Catalog'
                $values[$idAt] = [string]$mod.id
                $values[$nameAt] = [string]$mod.name
                $values[$statusAt] = [string]$mod.status
                $values[$installedAt] = if ($mod.installed -is [bool] -and $mod.installed) { 'yes' } else { 'no' }
                $values[$enabledAt] = if ($mod.enabled -is [bool] -and $mod.enabled) { 'yes' } else { 'no' }
                $values[$installedVersionAt] = [string]$mod.installedVersion
                $values[$catalogVersionAt] = [string]$mod.catalogVersion
                $size = $mod.packageSizeBytes
                $values[$folderAt] = [string]$mod.folder
                $parts = foreach ($dependency in $mod.dependencies) {
                    if ($dependency.installed -is [bool] -and $dependency.installed -and $dependency.satisfiedByInstalled -is [bool] -and $dependency.satisfiedByInstalled) {
                        [string]$dependency.id + ' ok'
                    } else {
                        [string]$dependency.id + ' missing'
                    }
                }
                $values[$detailsAt] = @($parts) -join '; '
            } elseif ($kind -eq 'unknown') {
                $values[$kindAt] = 'unknown'
                $values[$sourceAt] = 'Local'
                $values[$idAt] = [string]$mod.id
                $values[$nameAt] = [string]$mod.name
                $values[$statusAt] = 'unknown-installed'
                $values[$installedAt] = 'yes'
                $values[$enabledAt] = if ($mod.enabled -is [bool] -and $mod.enabled) { 'yes' } else { 'no' }
                $values[$installedVersionAt] = [string]$mod.version
                $values[$folderAt] = [string]$mod.folder
                $values[$detailsAt] = 'Not in catalog'
            } elseif ($kind -eq 'invalid') {
                $status = $mod.status
                if ($null -eq $status) { $status = 'invalid-installed-manifest' }
                $values[$kindAt] = 'invalid'
                $values[$sourceAt] = 'Invalid'
                $values[$nameAt] = [string]$mod.folder
                $values[$statusAt] = [string]$status
                $values[$installedAt] = 'yes'
                $values[$enabledAt] = if ($mod.enabled -is [bool] -and $mod.enabled) { 'yes' } else { 'no' }
                $values[$folderAt] = [string]$mod.folder
                $values[$detailsAt] = [string]$mod.error
            } else {
                $values[$kindAt] = 'catalog'
                $values[$sourceAt] = 'Catalog'
                $values[$idAt] = [string]$mod.id
                $values[$nameAt] = [string]$mod.name
                $values[$statusAt] = 'catalog'
                $values[$catalogVersionAt] = [string]$mod.latest.version
                $size = $mod.latest.packageSizeBytes
            }
            if ($kind -ne 'unknown' -and $kind -ne 'invalid') {
                # Format-OptionalByteCount, written out.
                if ($null -eq $size -or [string]::IsNullOrWhiteSpace([string]$size)) {
                    $values[$sizeAt] = ''
                } else {
                    $bytes = [double]$size
                    if ($bytes -ge 1GB) { $values[$sizeAt] = ($bytes / 1GB).ToString('N2', $culture) + ' GB' }
                    elseif ($bytes -ge 1MB) { $values[$sizeAt] = ($bytes / 1MB).ToString('N2', $culture) + ' MB' }
                    elseif ($bytes -ge 1KB) { $values[$sizeAt] = ($bytes / 1KB).ToString('N1', $culture) + ' KB' }
                    else { $values[$sizeAt] = ([long][Math]::Floor($bytes)).ToString($culture) + ' B' }
                }
            }
            if ($filter.IsMatch([string]::Concat($values))) {
                $row = New-ModGridRow $values
            } else {
                $row = [System.Windows.Forms.DataGridViewRow]::new()
                $row.CreateCells($grid, $values)
            }
            $rows.Add($row)
        }
    }
    return , $rows.ToArray()
}

# One grid row with the given cell values in column order. A text that
# Format-DisplayText changes is shown changed, and its cell keeps the exact
# value in its Tag, for Get-RowCellText: the ids and folders that go to the
# executable must stay exact.
function New-ModGridRow([object[]]$Values) {
    $shown = [object[]]$Values.Clone()
    for ($i = 0; $i -lt $shown.Length; $i++) {
        if ($shown[$i] -is [string]) { $shown[$i] = Format-DisplayText $shown[$i] }
    }
    $row = [System.Windows.Forms.DataGridViewRow]::new()
    $row.CreateCells($script:Grid, $shown)
    for ($i = 0; $i -lt $shown.Length; $i++) {
        if ($shown[$i] -is [string] -and $shown[$i] -cne $Values[$i]) { $row.Cells[$i].Tag = $Values[$i] }
    }
    $row
}

function Add-ModRow([hashtable]$Values) {
    $cells = [object[]]::new($script:Grid.Columns.Count)
    foreach ($column in $script:Grid.Columns) {
        if ($Values.ContainsKey($column.Name)) { $cells[$column.Index] = $Values[$column.Name] }
        elseif ($column.Name -eq 'Select') { $cells[$column.Index] = $false }
    }
    $null = $script:Grid.Rows.Add((New-ModGridRow $cells))
}

function Clear-ModGrid {
    $script:Grid.Rows.Clear()
}

function Format-Boolean($Value) {
    if (($Value -is [bool]) -and $Value) { return 'yes' }
    return 'no'
}

function Format-Dependencies($Dependencies) {
    $parts = foreach ($dependency in (ConvertTo-Array $Dependencies)) {
        $id = [string](Get-PropertyValue $dependency 'id' '')
        $installed = Get-PropertyValue $dependency 'installed' $false
        $satisfied = Get-PropertyValue $dependency 'satisfiedByInstalled' $false
        if (($installed -is [bool]) -and $installed -and ($satisfied -is [bool]) -and $satisfied) { "$id ok" } else { "$id missing" }
    }
    return (@($parts) -join '; ')
}

function Format-ArrayText($Value) {
    $texts = foreach ($item in (ConvertTo-Array $Value)) { [string]$item }
    return (@($texts) -join '; ')
}

function Update-RuntimeFrameworkStatus {
    if ($null -eq $script:State) {
        $script:RuntimeStatusLabel.Text = 'UE4SS Runtime: select a game folder and refresh'
        $script:FrameworkStatusLabel.Text = 'VelquarraFramework: select a game folder and refresh'
        Set-RuntimeFrameworkActionState $false $false
        return
    }
    $runtime = Get-PropertyValue $script:State 'runtime' $null
    $framework = Get-PropertyValue $script:State 'framework' $null
    $runtimeText = Format-ComponentStatusText 'UE4SS Runtime' $runtime 'zDEV-UE4SS'
    $missing = Format-ArrayText (Get-PropertyValue $runtime 'missingRequiredFiles' $null)
    if (-not [string]::IsNullOrWhiteSpace($missing)) { $runtimeText += " | missing: $missing" }
    $frameworkText = Format-ComponentStatusText 'VelquarraFramework' $framework 'VelquarraFramework'
    if ($null -ne $framework -and (Get-PropertyValue $framework 'targetGameBuildCompatible' $true) -eq $false) {
        $frameworkText += ' | incompatible game build'
    }
    $script:RuntimeStatusLabel.Text = $runtimeText
    $script:FrameworkStatusLabel.Text = $frameworkText
    $bothInstalled = ((Get-PropertyValue $runtime 'installed' $false) -eq $true) -and ((Get-PropertyValue $framework 'installed' $false) -eq $true)
    Set-RuntimeFrameworkActionState $bothInstalled $true
}

function Format-ComponentStatusText([string]$Name, $Component, [string]$DefaultPackageName) {
    if ($null -eq $Component) {
        return "${Name}: not installed | installed - | latest - | $DefaultPackageName"
    }
    $installed = if ((Get-PropertyValue $Component 'installed' $false) -eq $true) { 'installed' } else { 'not installed' }
    $installedVersion = Get-TextOrDefault (Get-PropertyValue $Component 'installedVersion' $null) '-'
    $catalogVersion = Get-TextOrDefault (Get-PropertyValue $Component 'catalogVersion' $null) '-'
    $packageName = Get-TextOrDefault (Get-PropertyValue $Component 'packageName' $null) $DefaultPackageName
    return "${Name}: $installed | installed $installedVersion | latest $catalogVersion | $packageName"
}

function Get-TextOrDefault($Value, [string]$Default) {
    if ($null -eq $Value -or [string]::IsNullOrWhiteSpace([string]$Value)) { return $Default }
    return [string]$Value
}

function Set-RuntimeFrameworkActionState([bool]$Installed, [bool]$HasState) {
    $script:InstallRuntimeButton.Enabled = $HasState -and -not $Installed
    $script:UninstallRuntimeButton.Enabled = $HasState -and $Installed
    $script:RepairRuntimeButton.Enabled = $HasState -and $Installed
}

# The exact value of a cell: the Tag of a cell whose text is shown filtered.
function Get-RowCellText($Row, [string]$Name) {
    $cell = $Row.Cells[$Name]
    $value = $cell.Tag
    if ($null -eq $value) { $value = $cell.Value }
    if ($null -eq $value) { return '' }
    return [string]$value
}

function Test-RowTicked($Row) {
    $value = $Row.Cells['Select'].Value
    return (($value -is [bool]) -and $value)
}

function Get-RowKind($Row) {
    $kind = Get-RowCellText $Row 'Kind'
    if ([string]::IsNullOrWhiteSpace($kind)) { return 'catalog' }
    return $kind
}

# The row as messages name it, on one line.
function Get-RowLabel($Row) {
    foreach ($name in @('Id', 'Folder', 'Name')) {
        $text = Get-RowCellText $Row $name
        if (-not [string]::IsNullOrWhiteSpace($text)) { return (Format-DisplayText $text) }
    }
    return 'selected row'
}

function Get-SelectedModIds {
    $ids = New-Object System.Collections.Generic.List[string]
    $unsupported = New-Object System.Collections.Generic.List[string]
    foreach ($row in $script:Grid.Rows) {
        if (-not (Test-RowTicked $row)) { continue }
        if ((Get-RowKind $row) -ne 'catalog') {
            $unsupported.Add((Get-RowLabel $row))
            continue
        }
        $id = Get-RowCellText $row 'Id'
        if (-not [string]::IsNullOrWhiteSpace($id)) { $ids.Add($id) }
    }
    if ($unsupported.Count -gt 0) {
        throw ('Install and repair actions only support catalog mods. Unselect: ' + ($unsupported -join ', '))
    }
    $ids
}

function Get-SelectedInstalledFolders {
    $folders = New-Object System.Collections.Generic.List[string]
    $unsupported = New-Object System.Collections.Generic.List[string]
    foreach ($row in $script:Grid.Rows) {
        if (-not (Test-RowTicked $row)) { continue }
        if ((Get-RowKind $row) -eq 'invalid') {
            $unsupported.Add((Get-RowLabel $row))
            continue
        }
        $folder = Get-RowCellText $row 'Folder'
        if ([string]::IsNullOrWhiteSpace($folder)) {
            throw ('The selected row is not an installed mod with a valid manifest: ' + (Get-RowLabel $row))
        }
        $folders.Add($folder)
    }
    if ($unsupported.Count -gt 0) {
        throw ('Enable and disable only support installed mods with valid manifests. Unselect: ' + ($unsupported -join ', '))
    }
    if ($folders.Count -eq 0) { Stop-UserActionNotice 'Select one or more installed mods first.' }
    $folders
}

function Get-SelectedSingleInstalledFolder {
    $folders = @(Get-SelectedInstalledFolders)
    if ($folders.Count -gt 1) { throw 'Select exactly one installed mod to configure.' }
    $folders[0]
}

#endregion

#region Diagnostics, error and support reports

# Error reports carry the last 300 log lines; the log box keeps every line.
$script:LogMemoryLines = 300
$script:LastStatus = ''
$script:ManagerCaption = 'Velquarra Mod Manager'
$script:SupportContactText = 'When you ask for help with the manager, attach this saved file or paste the report text below.'

function Get-ReportTimestamp {
    (Get-Date).ToString('yyyyMMdd-HHmmss', [System.Globalization.CultureInfo]::InvariantCulture)
}

function Write-Utf8File([string]$Path, [string]$Text) {
    [System.IO.File]::WriteAllText($Path, $Text, (New-Object System.Text.UTF8Encoding $false))
}

# Names and messages from the catalog or the executable are shown one line
# each: a control character (CR, LF, NUL, the other C0 and C1 controls) or a
# bidi mark, embedding, override or isolate in them would start a forged log
# line or reorder a report's text. A line break or tab is shown as a space
# (CR LF as one), every other such character as U+FFFD. Values passed to the
# executable are never filtered. The grid tests each row against the same
# pattern, so a row without any such character is shown without a call per
# cell.
$script:DisplayTextPattern = New-Object System.Text.RegularExpressions.Regex('[\u0000-\u001F\u007F-\u009F\u200E\u200F\u202A-\u202E\u2066-\u2069]')
function Format-DisplayText([string]$Text) {
    if ([string]::IsNullOrEmpty($Text)) { return $Text }
    $spaced = [System.Text.RegularExpressions.Regex]::Replace($Text, '\r\n|[\t\n\v\f\r\u0085]', ' ')
    return $script:DisplayTextPattern.Replace($spaced, [string][char]0xFFFD)
}

function Append-Log([string]$Message) {
    $stamp = (Get-Date).ToString('yyyy-MM-dd HH:mm:ss', [System.Globalization.CultureInfo]::InvariantCulture)
    $line = "[$stamp] " + (Format-DisplayText $Message)
    $script:LogLines.Add($line)
    while ($script:LogLines.Count -gt $script:LogMemoryLines) { $script:LogLines.RemoveAt(0) }
    if ($null -ne $script:LogTextBox) { $script:LogTextBox.AppendText($line + "`r`n") }
}

# The status line is one line, whatever the message holds.
function Set-Status([string]$Message) {
    $script:LastStatus = Format-DisplayText $Message
    if ($null -ne $script:StatusLabel) { $script:StatusLabel.Text = $script:LastStatus }
    Append-Log $Message
}

# A script-state value for a report, empty when start-up has not set it yet:
# a report made during start-up must not fail on what is still missing.
function Get-ReportStateValue([string]$Name) {
    $variable = Get-Variable -Name $Name -Scope Script -ErrorAction SilentlyContinue
    if ($null -eq $variable -or $null -eq $variable.Value) { return '' }
    return [string]$variable.Value
}

# The script variables a report reads, as the variable objects themselves:
# the compiled handler reads their current values where no script can run.
function Get-ReportStateVariables {
    $names = @('ManagerExe', 'GameRoot', 'DownloadCache', 'CatalogUrl', 'ManagerReleaseUrl')
    , [System.Management.Automation.PSVariable[]]@(Get-Variable -Scope Script -Name $names -ErrorAction SilentlyContinue)
}

# How long one system query of a report may take, in seconds.
$script:SystemQueryTimeoutSec = 5

function Get-BasicSupportContext {
    $context = [ordered]@{
        timestamp = (Get-Date).ToUniversalTime().ToString("yyyy-MM-dd'T'HH:mm:ss'Z'", [System.Globalization.CultureInfo]::InvariantCulture)
        managerExe = Get-ReportStateValue 'ManagerExe'
        managerLauncher = [string]$PSCommandPath
        powershell = [string]$PSVersionTable.PSVersion
        os = ''
        machine = ''
        totalMemoryGb = ''
        gpu = ''
        gameRoot = ''
        gameRootLooksValid = $false
        win64Path = ''
        modsPath = ''
        modsTxtExists = $false
        installedModFolders = @()
        downloadCache = Get-ReportStateValue 'DownloadCache'
        catalogUrl = Get-ReportStateValue 'CatalogUrl'
        managerReleaseUrl = Get-ReportStateValue 'ManagerReleaseUrl'
    }
    # Each system query stands alone: one that fails, runs out of time or is
    # missing (as off Windows) leaves only its own fields empty. The time
    # limit keeps a broken management service from freezing the window in
    # every error report.
    try {
        $os = Get-CimInstance -ClassName Win32_OperatingSystem -OperationTimeoutSec $script:SystemQueryTimeoutSec -ErrorAction Stop | Select-Object -First 1
        if ($null -ne $os) { $context.os = ('{0} {1} build {2}' -f $os.Caption, $os.Version, $os.BuildNumber) }
    } catch { }
    try {
        $computer = Get-CimInstance -ClassName Win32_ComputerSystem -OperationTimeoutSec $script:SystemQueryTimeoutSec -ErrorAction Stop | Select-Object -First 1
        if ($null -ne $computer) {
            $context.machine = ('{0} {1}' -f $computer.Manufacturer, $computer.Model)
            if ($null -ne $computer.TotalPhysicalMemory) {
                $context.totalMemoryGb = [math]::Round([double]$computer.TotalPhysicalMemory / 1GB, 2)
            }
        }
    } catch { }
    try {
        $names = @(Get-CimInstance -ClassName Win32_VideoController -OperationTimeoutSec $script:SystemQueryTimeoutSec -ErrorAction Stop |
            ForEach-Object { [string]$_.Name } |
            Where-Object { -not [string]::IsNullOrWhiteSpace($_) })
        $context.gpu = $names -join '; '
    } catch { }

    $root = Get-ReportStateValue 'GameRoot'
    $context.gameRoot = $root
    if (-not (Test-BlankText $root)) {
        try {
            $context.gameRootLooksValid = [bool](Test-VelquarraRoot $root)
            $win64 = Get-GameWin64Path $root
            $mods = Join-ScriptPath $win64 @('Mods')
            $context.win64Path = $win64
            $context.modsPath = $mods
            $context.modsTxtExists = Test-ScriptFile (Join-ScriptPath $mods @('mods.txt'))
            if (Test-ScriptFolder $mods) {
                $context.installedModFolders = @(Get-ChildItem -LiteralPath $mods -Directory -Force |
                    ForEach-Object { $_.Name } | Sort-Object)
            }
        } catch { }
    }
    $context
}

function Format-SupportContextValue($Value) {
    if ($null -eq $Value) { return '' }
    if ($Value -is [System.Array]) { return (@($Value | ForEach-Object { [string]$_ }) -join '; ') }
    return [string]$Value
}

function New-ErrorReportText([string]$Action, [string]$Message, [string]$ReportPath) {
    $lines = New-Object System.Collections.Generic.List[string]
    $lines.Add('Velquarra Mod Manager error report')
    $lines.Add('')
    $lines.Add("Action: $Action")
    $lines.Add("Error: $Message")
    if (-not [string]::IsNullOrEmpty($ReportPath)) { $lines.Add("Saved report: $ReportPath") }
    $lines.Add('')
    $lines.Add('System')
    $context = Get-BasicSupportContext
    # Each fact is one line, also a mod folder name or a path that holds a
    # line break.
    foreach ($key in $context.Keys) { $lines.Add("${key}: $(Format-DisplayText (Format-SupportContextValue $context[$key]))") }
    $lines.Add('')
    $lines.Add('Recent launcher log')
    foreach ($line in @($script:LogLines)) { $lines.Add($line) }
    return ($lines -join "`r`n")
}

function Save-ErrorReport([string]$Action, [string]$Message) {
    $directory = Get-SupportReportDirectory
    $null = [System.IO.Directory]::CreateDirectory($directory)
    $path = Join-Path $directory ('launcher-error-{0}.txt' -f (Get-ReportTimestamp))
    $text = New-ErrorReportText $Action $Message $path
    Write-Utf8File $path $text
    [pscustomobject]@{ Path = $path; Text = $text }
}

# The error and support dialogs share one build: a top text, the report in a
# read-only box, "Copy Report" and "OK".
function Show-ReportDialog([string]$Title, [int]$Width, [int]$Height, [string]$TopText, [int]$TopHeight, [int]$BoxTop, [int]$BoxHeight, [int]$CopyLeft, [int]$OkLeft, [int]$ButtonTop, [string]$ReportText) {
    $inner = $Width - 40
    $dialog = New-Object System.Windows.Forms.Form
    try {
        $dialog.Text = $Title
        $dialog.Size = New-Object System.Drawing.Size($Width, $Height)
        $dialog.StartPosition = [System.Windows.Forms.FormStartPosition]::CenterParent
        $dialog.MinimizeBox = $false
        $dialog.MaximizeBox = $false
        $dialog.ShowInTaskbar = $false

        $top = New-Object System.Windows.Forms.Label
        $top.Location = New-Object System.Drawing.Point(12, 12)
        $top.Size = New-Object System.Drawing.Size($inner, $TopHeight)
        $top.Text = $TopText
        $dialog.Controls.Add($top)

        $box = New-Object System.Windows.Forms.TextBox
        $box.Location = New-Object System.Drawing.Point(12, $BoxTop)
        $box.Size = New-Object System.Drawing.Size($inner, $BoxHeight)
        $box.Anchor = [System.Windows.Forms.AnchorStyles]'Top, Bottom, Left, Right'
        $box.Multiline = $true
        $box.ReadOnly = $true
        $box.WordWrap = $false
        $box.ScrollBars = [System.Windows.Forms.ScrollBars]::Both
        $box.Text = $ReportText
        # A text box that gets the focus before anything was selected in it
        # selects its whole text; a caret set at the start keeps the report
        # unselected, with its first line in view.
        $box.Select(0, 0)
        $dialog.Controls.Add($box)

        $copy = New-Object System.Windows.Forms.Button
        $copy.Text = 'Copy Report'
        $copy.Location = New-Object System.Drawing.Point($CopyLeft, $ButtonTop)
        $copy.Size = New-Object System.Drawing.Size(130, 30)
        $copy.Anchor = [System.Windows.Forms.AnchorStyles]'Bottom, Right'
        $copy.Add_Click({ [System.Windows.Forms.Clipboard]::SetText($box.Text) }.GetNewClosure())
        $dialog.Controls.Add($copy)

        $ok = New-Object System.Windows.Forms.Button
        $ok.Text = 'OK'
        $ok.Location = New-Object System.Drawing.Point($OkLeft, $ButtonTop)
        $ok.Size = New-Object System.Drawing.Size(130, 30)
        $ok.Anchor = [System.Windows.Forms.AnchorStyles]'Bottom, Right'
        $ok.DialogResult = [System.Windows.Forms.DialogResult]::OK
        $dialog.Controls.Add($ok)
        $dialog.AcceptButton = $ok
        $dialog.ActiveControl = $ok

        if ($null -ne $script:Form) { $null = $dialog.ShowDialog($script:Form) } else { $null = $dialog.ShowDialog() }
    } finally {
        $dialog.Dispose()
    }
}

function Show-ErrorReportDialog([string]$Message, [string]$ReportText) {
    Show-ReportDialog 'Velquarra Mod Manager Error' 760 560 'Something went wrong. Send this report text when asking for help.' 48 64 390 456 598 466 $ReportText
}

function Show-SupportReportDialog([string]$ReportPath, [string]$ReportText) {
    $top = "Support report saved:`r`n$ReportPath`r`n`r`n$script:SupportContactText"
    Show-ReportDialog 'Velquarra Mod Manager Support Report' 820 610 $top 64 84 410 516 662 508 $ReportText
}

function Show-ErrorMessageBox([string]$Text, [bool]$Owned) {
    $buttons = [System.Windows.Forms.MessageBoxButtons]::OK
    $icon = [System.Windows.Forms.MessageBoxIcon]::Error
    if ($Owned -and $null -ne $script:Form) {
        $null = [System.Windows.Forms.MessageBox]::Show($script:Form, $Text, $script:ManagerCaption, $buttons, $icon)
    } else {
        $null = [System.Windows.Forms.MessageBox]::Show($Text, $script:ManagerCaption, $buttons, $icon)
    }
}

function Show-Error([string]$Message, [string]$Action = 'Unknown action') {
    Set-Status 'Error'
    Append-Log $Message
    try {
        $saved = Save-ErrorReport $Action $Message
        Append-Log "Error report saved: $($saved.Path)"
        Show-ErrorReportDialog $Message $saved.Text
    } catch {
        Show-ErrorMessageBox "$Message`r`n`r`nCould not write error report: $(Get-ErrorMessage $_)" $true
    }
}

function Show-BootstrapError([string]$Message) {
    $head = "Velquarra Mod Manager could not start.`r`n`r`n$Message`r`n`r`n"
    try {
        $saved = Save-ErrorReport 'Start manager' $Message
        $text = $head + "Report saved:`r`n$($saved.Path)"
    } catch {
        $text = $head + "Could not write error report: $(Get-ErrorMessage $_)"
    }
    Show-ErrorMessageBox $text $false
}

$script:ProcessExceptionHandlerSource = @'
using System;
using System.Collections.Generic;
using System.IO;
using System.Management.Automation;
using System.Management.Automation.Runspaces;
using System.Text;
using System.Windows.Forms;

public static class VqmProcessExceptionHandler
{
    private static ScriptBlock reportScript;
    private static string supportDirectory;
    private static List<string> logLines;
    private static string launcherPath;
    private static string powershellVersion;
    private static PSVariable[] stateVariables;
    private static bool registered;

    public static void Register(ScriptBlock script, string directory, List<string> lines, string launcher, string powershell, PSVariable[] variables)
    {
        reportScript = script;
        supportDirectory = directory;
        logLines = lines;
        launcherPath = launcher;
        powershellVersion = powershell;
        stateVariables = variables;
        if (!registered)
        {
            AppDomain.CurrentDomain.UnhandledException += OnUnhandledException;
            registered = true;
        }
    }

    // The current value of a script variable; the variable objects are read
    // directly, since no script can run on this thread.
    private static string StateValue(string name)
    {
        try
        {
            foreach (PSVariable variable in stateVariables)
            {
                if (variable != null && variable.Name == name && variable.Value != null) return variable.Value.ToString();
            }
        }
        catch
        {
        }
        return "";
    }

    private static void AddField(StringBuilder text, string name, string value)
    {
        text.Append("\r\n" + name + ": " + value);
    }

    // The report's system section as far as it is known without a script:
    // the system queries stay empty, as a failed query leaves them.
    private static void AppendSystem(StringBuilder text)
    {
        text.Append("System");
        AddField(text, "timestamp", DateTime.UtcNow.ToString("yyyy-MM-dd'T'HH:mm:ss'Z'", System.Globalization.CultureInfo.InvariantCulture));
        AddField(text, "managerExe", StateValue("ManagerExe"));
        AddField(text, "managerLauncher", launcherPath ?? "");
        AddField(text, "powershell", powershellVersion ?? "");
        AddField(text, "os", "");
        AddField(text, "machine", "");
        AddField(text, "totalMemoryGb", "");
        AddField(text, "gpu", "");
        string root = StateValue("GameRoot");
        bool looksValid = false;
        string win64 = "";
        string mods = "";
        bool modsTxt = false;
        string folders = "";
        if (root.Trim().Length > 0)
        {
            try
            {
                win64 = Path.Combine(root, "Quendrix", "Binaries", "Win64");
                mods = Path.Combine(win64, "Mods");
                looksValid = Directory.Exists(win64) && File.Exists(Path.Combine(win64, "Quendrix-Win64-Shipping.exe"));
                modsTxt = File.Exists(Path.Combine(mods, "mods.txt"));
                if (Directory.Exists(mods))
                {
                    List<string> names = new List<string>();
                    foreach (string folder in Directory.GetDirectories(mods)) names.Add(Path.GetFileName(folder));
                    names.Sort(StringComparer.OrdinalIgnoreCase);
                    folders = string.Join("; ", names.ToArray());
                }
            }
            catch
            {
            }
        }
        AddField(text, "gameRoot", root);
        AddField(text, "gameRootLooksValid", looksValid.ToString());
        AddField(text, "win64Path", win64);
        AddField(text, "modsPath", mods);
        AddField(text, "modsTxtExists", modsTxt.ToString());
        AddField(text, "installedModFolders", folders);
        AddField(text, "downloadCache", StateValue("DownloadCache"));
        AddField(text, "catalogUrl", StateValue("CatalogUrl"));
        AddField(text, "managerReleaseUrl", StateValue("ManagerReleaseUrl"));
    }

    private static void OnUnhandledException(object sender, UnhandledExceptionEventArgs e)
    {
        try
        {
            string message = e.ExceptionObject != null ? e.ExceptionObject.ToString() : "Unhandled process exception.";
            if (Runspace.DefaultRunspace != null && reportScript != null)
            {
                try
                {
                    reportScript.Invoke(message);
                    return;
                }
                catch
                {
                }
            }
            // No runspace on this thread: the same report, built here.
            string stamp = DateTime.Now.ToString("yyyyMMdd-HHmmss", System.Globalization.CultureInfo.InvariantCulture);
            Directory.CreateDirectory(supportDirectory);
            string path = Path.Combine(supportDirectory, "launcher-error-" + stamp + ".txt");
            StringBuilder text = new StringBuilder();
            text.Append("Velquarra Mod Manager error report\r\n\r\n");
            text.Append("Action: Unhandled process exception\r\n");
            text.Append("Error: " + message + "\r\n");
            text.Append("Saved report: " + path + "\r\n\r\n");
            AppendSystem(text);
            text.Append("\r\n\r\nRecent launcher log");
            string[] lines = new string[0];
            try { lines = logLines.ToArray(); } catch { }
            foreach (string line in lines) { text.Append("\r\n" + line); }
            File.WriteAllText(path, text.ToString(), new UTF8Encoding(false));
            MessageBox.Show("Velquarra Mod Manager hit an unhandled process exception.\r\n\r\nReport saved:\r\n" + path,
                "Velquarra Mod Manager", MessageBoxButtons.OK, MessageBoxIcon.Error);
        }
        catch
        {
        }
    }
}
'@

function Register-UnhandledExceptionHandlers {
    # Must run before any form exists, or Windows Forms refuses the mode.
    [System.Windows.Forms.Application]::SetUnhandledExceptionMode([System.Windows.Forms.UnhandledExceptionMode]::CatchException)
    [System.Windows.Forms.Application]::add_ThreadException({
        param($threadSender, $threadEvent)
        try {
            $exception = $threadEvent.Exception
            $message = if ($null -ne $exception) { $exception.ToString() } else { 'Unhandled UI exception.' }
            Show-Error $message 'Unhandled UI exception'
        } catch {
            try {
                Show-ErrorMessageBox ("Velquarra Mod Manager hit an unhandled UI exception and could not write the normal report.`r`n`r`n" + (Get-ErrorMessage $_)) $true
            } catch { }
        }
    })
    # The process-wide event may be raised on a thread without a PowerShell
    # runspace, where a script block cannot run at all; the handler is
    # compiled so that it still saves a report and shows a box there.
    $script:ProcessReportScript = {
        param([string]$Message)
        $saved = Save-ErrorReport 'Unhandled process exception' $Message
        Show-ErrorMessageBox "Velquarra Mod Manager hit an unhandled process exception.`r`n`r`nReport saved:`r`n$($saved.Path)" $false
    }
    try {
        if (-not ('VqmProcessExceptionHandler' -as [type])) {
            # The loaded assemblies by their files: a bare file name is found by
            # the compiler of Windows PowerShell 5.1 but read as a path in the
            # current folder by PowerShell 7. PowerShell 7 compiles against the
            # reference assemblies in its "ref" folder, and against only a few
            # of them once any reference is named: it is given them all.
            $references = @([System.Windows.Forms.Form].Assembly.Location, ([psobject].Assembly.Location))
            if ($PSVersionTable.PSEdition -eq 'Core') {
                $references += @(Get-ChildItem -LiteralPath (Join-Path $PSHOME 'ref') -Filter '*.dll' | ForEach-Object { $_.FullName })
            }
            Add-Type -ReferencedAssemblies $references -TypeDefinition $script:ProcessExceptionHandlerSource
        }
        [VqmProcessExceptionHandler]::Register($script:ProcessReportScript, (Get-SupportReportDirectory), $script:LogLines,
            [string]$PSCommandPath, [string]$PSVersionTable.PSVersion, (Get-ReportStateVariables))
    } catch {
        # Where nothing can be compiled, the last resort must not keep the
        # window from opening: a script block still serves exceptions raised
        # on a thread that has a runspace.
        Append-Log ('Process exception handler runs without its compiled form: ' + (Get-ErrorMessage $_))
        [System.AppDomain]::CurrentDomain.add_UnhandledException({
            param($domainSender, $domainEvent)
            try {
                $exception = $domainEvent.ExceptionObject
                $message = if ($null -ne $exception) { [string]$exception } else { 'Unhandled process exception.' }
                & $script:ProcessReportScript $message
            } catch { }
        })
    }
}

function Export-SupportReport {
    Assert-GameRootEntered
    $report = Invoke-ManagerJson @('support-report-url', $script:GameRoot, $script:CatalogUrl, $script:ManagerReleaseUrl)
    $directory = Get-SupportReportDirectory
    $null = [System.IO.Directory]::CreateDirectory($directory)
    $path = Join-Path $directory ('support-report-{0}.json' -f (Get-ReportTimestamp))
    $json = ConvertTo-Json -InputObject $report -Depth 100
    Write-Utf8File $path $json
    if ((Get-PropertyValue $report 'ok' $false) -eq $true) {
        Set-Status "Support report saved: $path"
    } else {
        Set-Status "Support report saved with issue details: $path"
    }
    Show-SupportReportDialog $path $json
}

#endregion

#region Self-test

function Assert-LauncherSelfTest([bool]$Condition, [string]$Message) {
    if (-not $Condition) {
        throw "launcher self-test failed: $Message"
    }
}

# Case-insensitive "contains", as the self-test's expectations compare.
function Test-SelfTestTextContains($Text, [string]$Part) {
    if ($null -eq $Text) { return $false }
    return ([string]$Text).IndexOf($Part, [System.StringComparison]::OrdinalIgnoreCase) -ge 0
}

function Get-SelfTestLogText {
    return (@($script:LogLines) -join "`r`n")
}

function New-SelfTestState {
    [pscustomobject]@{
        runtime = [pscustomobject]@{
            profileId = 'velquarra.ue4ss.v3.0.1-zdev'
            catalogVersion = '3.0.1'
            installed = $true
            installedVersion = '3.0.1'
            packageName = 'zDEV-UE4SS_v3.0.1.zip'
            status = 'installed'
            missingRequiredFiles = @()
        }
        framework = [pscustomobject]@{
            id = 'velquarra.framework'
            folder = 'VelquarraFramework'
            installed = $true
            enabled = $true
            installedVersion = '0.5.4'
            catalogVersion = '0.5.4'
            packageName = 'VelquarraFramework-0.5.4.zip'
            targetGameBuildCompatible = $true
            status = 'installed'
        }
        mods = @(
            [pscustomobject]@{
                id = 'example.hello-lua'
                name = 'Hello Lua'
                status = 'installed'
                installed = $true
                enabled = $true
                installedVersion = '0.1.0'
                catalogVersion = '0.1.0'
                packageSizeBytes = 1536
                folder = 'HelloLua'
                dependencies = @()
            }
        )
        unknownInstalledMods = @(
            [pscustomobject]@{
                id = 'local.unknown'
                name = 'Unknown Local'
                version = '1.0.0'
                folder = 'UnknownLocal'
                enabled = $false
            }
        )
        invalidInstalledMods = @(
            [pscustomobject]@{
                folder = 'BadLocal'
                error = 'manifest parse failed'
                enabled = $true
                status = 'invalid-installed-manifest'
            }
        )
    }
}

function New-SelfTestDownloadPlan {
    [pscustomobject]@{
        artifacts = @(
            [pscustomobject]@{ kind = 'mod'; id = 'example.cached'; version = '1.0.0'; fileName = 'Cached.zip'; cacheHit = $true },
            [pscustomobject]@{ kind = 'mod'; id = 'example.missing'; version = '1.0.0'; fileName = 'Missing.zip'; cacheHit = $false }
        )
    }
}

function New-SelfTestInstallReport {
    $win64 = 'C:\Game\Quendrix\Binaries\Win64'
    [pscustomobject]@{
        runtime = [pscustomobject]@{ runtimeVersion = '3.0.1'; installedTo = $win64; copiedPaths = @('UE4SS.dll') }
        framework = [pscustomobject]@{ version = '0.5.6'; installedTo = ($win64 + '\Mods\VelquarraFramework') }
        installedMods = @(
            [pscustomobject]@{ name = 'Hello Lua'; version = '0.1.0'; installedTo = ($win64 + '\Mods\HelloLua') }
        )
        enabledMods = @('VelquarraFramework', 'HelloLua')
    }
}

function Get-SelfTestCausePath {
    return 'E:\Game\Quendrix\Binaries\Win64\dwmapi.dll'
}

function Get-SelfTestErrorTexts {
    $plain = [ordered]@{
        code = 'missing-game-path'
        message = 'game root is not a directory'
        hint = 'Select the Velquarra install root.'
        rollback = 'Validation failed before install changes were applied.'
    }
    $nested = [ordered]@{
        code = 'install-rolled-back'
        message = 'runtime install failed'
        hint = 'Review the source error.'
        rollback = 'restored previous runtime state'
        cause = [ordered]@{
            code = 'file-locked'
            message = 'dwmapi.dll: The process cannot access the file because it is being used by another process.'
            hint = 'Close Velquarra.'
            rollback = ''
            path = (Get-SelfTestCausePath)
        }
    }
    [pscustomobject]@{
        Plain = "warning before json`r`n" + (ConvertTo-Json -InputObject $plain -Depth 5)
        Nested = (ConvertTo-Json -InputObject $nested -Depth 5)
    }
}

function Find-SelfTestRow([string]$Kind) {
    foreach ($row in @($script:Grid.Rows)) {
        if ((Get-RowKind $row) -eq $Kind) { return $row }
    }
    return $null
}

function Set-SelfTestRowTicked($Row, [bool]$Ticked) {
    $Row.Cells['Select'].Value = $Ticked
}

# The expectations, in their fixed order; the first that does not hold ends
# the run with its message.
function Invoke-LauncherSelfTestExpectations([string]$Root) {
    Assert-LauncherSelfTest (Test-VelquarraRoot $Root) 'Velquarra root detection should accept the profiled game layout.'

    $paths = New-Object System.Collections.Generic.List[string]
    $null = Add-UniquePath $paths $Root
    $null = Add-UniquePath $paths $Root.ToUpperInvariant()
    Assert-LauncherSelfTest ($paths.Count -eq 1) 'Add-UniquePath should ignore case-insensitive duplicates.'

    $empty = @(ConvertTo-Array $null)
    Assert-LauncherSelfTest ($empty.Count -eq 0) 'ConvertTo-Array should convert null to an empty array.'
    $single = @(ConvertTo-Array 'single')
    Assert-LauncherSelfTest ($single.Count -eq 1 -and [string]$single[0] -ceq 'single') 'ConvertTo-Array should preserve scalar values as one item.'

    $object = [pscustomobject]@{ present = 'value'; empty = $null }
    Assert-LauncherSelfTest ((Get-PropertyValue $object 'present' 'fallback') -ceq 'value') 'Get-PropertyValue should read present properties.'
    Assert-LauncherSelfTest ((Get-PropertyValue $object 'absent' 'fallback') -ceq 'fallback') 'Get-PropertyValue should use defaults for missing properties.'
    Assert-LauncherSelfTest ((Get-PropertyValue $object 'empty' 'fallback') -ceq 'fallback') 'Get-PropertyValue should use defaults for null properties.'

    Assert-LauncherSelfTest ((Format-Boolean $true) -ceq 'yes') 'Format-Boolean should render true as yes.'
    Assert-LauncherSelfTest ((Format-Boolean $false) -ceq 'no') 'Format-Boolean should render false as no.'
    $dependencies = @(
        [pscustomobject]@{ id = 'core.runtime'; installed = $true; satisfiedByInstalled = $true },
        [pscustomobject]@{ id = 'optional.pack'; installed = $false; satisfiedByInstalled = $false }
    )
    Assert-LauncherSelfTest ((Format-Dependencies $dependencies) -ceq 'core.runtime ok; optional.pack missing') 'Format-Dependencies should summarize satisfied and missing dependencies.'
    Assert-LauncherSelfTest ((Format-ArrayText @('alpha', 'beta')) -ceq 'alpha; beta') 'Format-ArrayText should join items with semicolons.'
    Assert-LauncherSelfTest ((Format-ByteCount 1024) -ceq '1.0 KB') 'Format-ByteCount should render kilobytes with one decimal place.'
    Assert-LauncherSelfTest ((Format-ByteCount 1048576) -ceq '1.00 MB') 'Format-ByteCount should render megabytes with two decimal places.'
    $joined = Join-CommandArguments @('plain', 'two words', 'say"hi')
    Assert-LauncherSelfTest ($joined -ceq 'plain "two words" "say\"hi"') 'Join-CommandArguments should quote spaces and embedded quotes.'

    if ([string]::IsNullOrWhiteSpace($script:ManagerVersion)) { $script:ManagerVersion = '0.0.0-selftest' }
    $null = Initialize-Form
    Assert-LauncherSelfTest ($null -ne $script:Form -and ([string]$script:Form.Text).StartsWith('Velquarra Mod Manager v', [System.StringComparison]::Ordinal)) 'form title should include the manager version when provided.'

    $null = Set-Status 'Self-test status message'
    Assert-LauncherSelfTest ([string]$script:StatusLabel.Text -ceq 'Self-test status message') 'Set-Status should update the status label.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains $script:LogTextBox.Text 'Self-test status message') 'Set-Status should append messages to the visible log.'

    $script:State = New-SelfTestState
    $null = Populate-ModGrid
    $rows = @($script:Grid.Rows)
    Assert-LauncherSelfTest ($rows.Count -eq 3) 'grid should include catalog, unknown, and invalid mod rows.'
    $kinds = @($rows | ForEach-Object { Get-RowKind $_ })
    foreach ($kind in @('catalog', 'unknown', 'invalid')) {
        Assert-LauncherSelfTest ($kinds -contains $kind) "grid should contain $kind row."
    }
    Assert-LauncherSelfTest (-not ($kinds -contains 'runtime') -and -not ($kinds -contains 'framework')) 'runtime and framework should render outside the mod grid.'
    Assert-LauncherSelfTest ([string]$script:RuntimeStatusLabel.Text -ceq 'UE4SS Runtime: installed | installed 3.0.1 | latest 3.0.1 | zDEV-UE4SS_v3.0.1.zip') 'runtime status label should use the compact component format.'
    Assert-LauncherSelfTest ([string]$script:FrameworkStatusLabel.Text -ceq 'VelquarraFramework: installed | installed 0.5.4 | latest 0.5.4 | VelquarraFramework-0.5.4.zip') 'framework status label should use the compact component format.'
    Assert-LauncherSelfTest (-not $script:Grid.Columns['Folder'].Visible) 'folder should remain hidden from the mod grid.'

    $catalogRow = Find-SelfTestRow 'catalog'
    Assert-LauncherSelfTest ([string]$catalogRow.Cells['Size'].Value -ceq '1.5 KB') 'catalog row should show package size when catalog state provides it.'
    Set-SelfTestRowTicked $catalogRow $true
    $ids = @(Get-SelectedModIds)
    Set-SelfTestRowTicked $catalogRow $false
    Assert-LauncherSelfTest ($ids.Count -eq 1 -and [string]$ids[0] -ceq 'example.hello-lua') 'catalog selection should return the selected catalog mod id.'

    $unknownRow = Find-SelfTestRow 'unknown'
    Set-SelfTestRowTicked $unknownRow $true
    $folders = @(Get-SelectedInstalledFolders)
    Set-SelfTestRowTicked $unknownRow $false
    Assert-LauncherSelfTest ($folders.Count -eq 1 -and [string]$folders[0] -ceq 'UnknownLocal') 'enable/disable selection should allow unknown valid installed mods.'

    $invalidRow = Find-SelfTestRow 'invalid'
    Set-SelfTestRowTicked $invalidRow $true
    $rejection = $null
    try { $null = Get-SelectedInstalledFolders } catch { $rejection = $_.Exception.Message }
    Set-SelfTestRowTicked $invalidRow $false
    Assert-LauncherSelfTest (Test-SelfTestTextContains $rejection 'valid manifests') 'enable/disable selection should reject invalid installed mod rows.'

    $null = Append-Log 'Self-test log entry'
    $report = New-ErrorReportText 'Self test action' 'Self test failure' $null
    Assert-LauncherSelfTest (Test-SelfTestTextContains $report 'Velquarra Mod Manager error report') 'error report should include a title.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains $report 'Action: Self test action') 'error report should include action context.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains $report ('gameRoot: ' + $Root)) 'error report should include the selected game root.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains $report 'Self-test log entry') 'error report should include recent launcher log output.'

    $plan = New-SelfTestDownloadPlan
    $null = Write-DownloadPlanLog $plan
    Assert-LauncherSelfTest ((Test-DownloadPlanNeedsDownload $plan) -eq $true) 'download plan should report missing artifacts.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains (Get-SelfTestLogText) 'Reusing cached download: mod example.cached 1.0.0 (Cached.zip)') 'download plan log should report cache reuse.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains (Get-SelfTestLogText) 'Download needed: mod example.missing 1.0.0 (Missing.zip)') 'download plan log should report missing downloads.'

    $null = Write-CatalogInstallReportLog (New-SelfTestInstallReport)
    Assert-LauncherSelfTest (Test-SelfTestTextContains (Get-SelfTestLogText) 'Installed runtime 3.0.1') 'install report log should include runtime install details.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains (Get-SelfTestLogText) 'Installed mod Hello Lua 0.1.0') 'install report log should include mod install details.'

    $errorTexts = Get-SelfTestErrorTexts
    $plainText = Convert-ManagerErrorText $errorTexts.Plain
    Assert-LauncherSelfTest (Test-SelfTestTextContains $plainText 'missing-game-path:') 'CLI JSON error parsing should keep the error code.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains $plainText 'Hint: Select the Velquarra install root.') 'CLI JSON error parsing should keep the hint.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains $plainText 'Rollback: Validation failed before install changes were applied.') 'CLI JSON error parsing should keep rollback context.'
    $nestedText = Convert-ManagerErrorText $errorTexts.Nested
    Assert-LauncherSelfTest (Test-SelfTestTextContains $nestedText 'Cause: file-locked:') 'CLI JSON error parsing should keep nested cause code.'
    Assert-LauncherSelfTest (Test-SelfTestTextContains $nestedText ('Cause path: ' + (Get-SelfTestCausePath))) 'CLI JSON error parsing should keep nested cause path.'
}

function Invoke-LauncherSelfTest {
    $root = Join-Path ([System.IO.Path]::GetTempPath()) ('vqmodmanager-launcher-selftest-' + $PID)
    # The expected byte counts are written with "." as decimal separator:
    # the expectations run under the invariant culture, so that a player's
    # culture with a decimal comma does not fail a sound install.
    $thread = [System.Threading.Thread]::CurrentThread
    $playerCulture = $thread.CurrentCulture
    try {
        try { Remove-DirectoryTree $root } catch { }
        try {
            $win64 = Join-Path (Join-Path (Join-Path $root 'Quendrix') 'Binaries') 'Win64'
            $null = [System.IO.Directory]::CreateDirectory($win64)
            [System.IO.File]::WriteAllBytes((Join-Path $win64 'Quendrix-Win64-Shipping.exe'), [byte[]]@())
            $script:GameRoot = $root
            $thread.CurrentCulture = [System.Globalization.CultureInfo]::InvariantCulture
            # Whatever the functions under test print is dropped: the run's
            # only output is its verdict.
            $null = Invoke-LauncherSelfTestExpectations $root
        } catch {
            $message = Get-ErrorMessage $_
            if ($message.StartsWith('launcher self-test failed: ', [System.StringComparison]::Ordinal)) { throw $message }
            throw "launcher self-test failed: $message"
        } finally {
            $thread.CurrentCulture = $playerCulture
        }
        Write-Output 'launcher self-test passed'
    } finally {
        if ($null -ne $script:Form) {
            try { $script:Form.Dispose() } catch { }
            $script:Form = $null
        }
        try { Remove-DirectoryTree $root } catch { }
    }
}

#endregion

#region Window actions

# The window's message boxes and pickers are kept in these few functions so
# that the actions' logic runs without a desktop.
# Every confirmation asks before something is deleted or uninstalled, so No
# is the default button: Enter keeps things as they are.
function Confirm-WindowAction([string]$Caption, [string]$Text) {
    $answer = [System.Windows.Forms.MessageBox]::Show($script:Form, $Text, $Caption,
        [System.Windows.Forms.MessageBoxButtons]::YesNo, [System.Windows.Forms.MessageBoxIcon]::Warning,
        [System.Windows.Forms.MessageBoxDefaultButton]::Button2)
    return ($answer -eq [System.Windows.Forms.DialogResult]::Yes)
}

function Show-WindowInformation([string]$Caption, [string]$Text) {
    $null = [System.Windows.Forms.MessageBox]::Show($script:Form, $Text, $Caption,
        [System.Windows.Forms.MessageBoxButtons]::OK, [System.Windows.Forms.MessageBoxIcon]::Information)
}

# The chosen folder, or null when the browser was cancelled.
function Show-FolderPicker([string]$Description, [bool]$ShowNewFolderButton, [string]$InitialFolder) {
    $dialog = New-Object System.Windows.Forms.FolderBrowserDialog
    try {
        $dialog.Description = $Description
        $dialog.ShowNewFolderButton = $ShowNewFolderButton
        if (Test-ScriptFolder $InitialFolder) {
            $dialog.SelectedPath = $InitialFolder
        }
        if ($dialog.ShowDialog($script:Form) -eq [System.Windows.Forms.DialogResult]::OK) {
            return $dialog.SelectedPath
        }
        return $null
    } finally {
        $dialog.Dispose()
    }
}

# The game runs as a program of its own: started, never waited for.
function Start-GameExecutable([string]$Path) {
    $info = New-Object System.Diagnostics.ProcessStartInfo
    $info.FileName = $Path
    $info.WorkingDirectory = [System.IO.Path]::GetDirectoryName($Path)
    $info.UseShellExecute = $true
    $process = [System.Diagnostics.Process]::Start($info)
    if ($null -ne $process) { $process.Dispose() }
}

# The lines of a message box or a multi-line message, each shown as one
# line: names from the catalog or the executable cannot start another.
function Join-WindowLines([object[]]$Lines) {
    return (@($Lines | ForEach-Object { Format-DisplayText ([string]$_) }) -join "`r`n")
}

# Deleting never enters a link: a symbolic link or junction below the folder
# is removed itself, and whatever it points to stays as it is. A recursive
# Remove-Item of Windows PowerShell 5.1 can walk into a junction and empty
# its target.
function Remove-FileSystemEntryItself([System.IO.FileSystemInfo]$Entry) {
    $attributes = $Entry.Attributes
    $isLink = ($attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0
    if (-not $isLink -and ($attributes -band [System.IO.FileAttributes]::ReadOnly) -ne 0) {
        $Entry.Attributes = $attributes -band (-bnot [System.IO.FileAttributes]::ReadOnly)
    }
    if (($attributes -band [System.IO.FileAttributes]::Directory) -ne 0) {
        [System.IO.Directory]::Delete($Entry.FullName, $false)
    } else {
        [System.IO.File]::Delete($Entry.FullName)
    }
}

# Deletes every entry inside the folder, hidden ones included, in name order;
# the first entry that cannot be deleted fails with the system's message and
# leaves the rest.
function Remove-DirectoryContents([string]$Folder) {
    try {
        $entries = @((New-Object System.IO.DirectoryInfo -ArgumentList $Folder).GetFileSystemInfos() |
                Sort-Object -Property Name)
    } catch {
        throw (Get-ErrorMessage $_)
    }
    foreach ($entry in $entries) {
        $attributes = $entry.Attributes
        $isLink = ($attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0
        if (-not $isLink -and ($attributes -band [System.IO.FileAttributes]::Directory) -ne 0) {
            Remove-DirectoryContents $entry.FullName
        }
        try {
            Remove-FileSystemEntryItself $entry
        } catch {
            throw (Get-ErrorMessage $_)
        }
    }
}

# Removes a folder with everything in it (a link: only the link).
function Remove-DirectoryTree([string]$Path) {
    $info = New-Object System.IO.DirectoryInfo -ArgumentList $Path
    if (-not $info.Exists) { return }
    if (($info.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -eq 0) {
        Remove-DirectoryContents $info.FullName
    }
    Remove-FileSystemEntryItself $info
}

# The absolute form of a typed folder, without trailing separators. It is
# resolved as the file system calls that create the cache folder and the
# executable resolve it: against the process's current folder, with "~" and
# PowerShell drive names taken literally, so that Clean empties the very
# folder the downloads go to and never, say, one below the home folder.
function Get-FullFolderPath([string]$Path) {
    try {
        return [System.IO.Path]::GetFullPath($Path).TrimEnd([char[]]@('\', '/'))
    } catch {
        throw (Get-ErrorMessage $_)
    }
}

# The absolute form of a folder to compare with, or null when it is blank or
# no valid path (such a folder holds nothing and lies nowhere).
function Get-ComparableFolderPath([string]$Path) {
    if ([string]::IsNullOrWhiteSpace($Path)) { return $null }
    try { return (Get-FullFolderPath $Path) } catch { return $null }
}

function Test-FolderIsOrHolds([string]$Folder, [string]$Other) {
    if ([string]::Equals($Folder, $Other, [System.StringComparison]::OrdinalIgnoreCase)) { return $true }
    foreach ($separator in @('\', '/')) {
        if ($Other.StartsWith($Folder + $separator, [System.StringComparison]::OrdinalIgnoreCase)) { return $true }
    }
    return $false
}

# Clean deletes everything in the folder the cache box names, and that box
# takes any folder. Only a folder that holds nothing but an artifact cache's
# kind folders may be cleaned; any other is refused here, before the
# confirmation: the reason, or null for a folder that may be cleaned.
function Get-CacheCleanRefusal([string]$Folder) {
    $full = Get-FullFolderPath $Folder
    $advice = ' Choose a folder that holds only manager downloads.'
    $driveRoot = ([string][System.IO.Path]::GetPathRoot($full)).TrimEnd([char[]]@('\', '/'))
    if ($full.Length -eq 0 -or [string]::Equals($full, $driveRoot, [System.StringComparison]::OrdinalIgnoreCase)) {
        return "Clean refused: the download cache folder $Folder is a drive root." + $advice
    }
    $userProfile = Get-ComparableFolderPath ([System.Environment]::GetFolderPath([System.Environment+SpecialFolder]::UserProfile))
    if ($null -ne $userProfile -and (Test-FolderIsOrHolds $full $userProfile)) {
        return "Clean refused: the download cache folder $Folder is your user folder or holds it." + $advice
    }
    if (Test-VelquarraRoot $full) {
        return "Clean refused: the download cache folder $Folder is a Velquarra install folder." + $advice
    }
    $gameRoot = Get-ComparableFolderPath $script:GameRoot
    if ($null -ne $gameRoot -and (Test-FolderIsOrHolds $full $gameRoot)) {
        return "Clean refused: the download cache folder $Folder holds the selected Velquarra install." + $advice
    }
    # A link or junction: emptying it would empty whatever it points to.
    $info = New-Object System.IO.DirectoryInfo -ArgumentList $full
    if ($info.Exists -and ($info.Attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0) {
        return "Clean refused: the download cache folder $Folder is a link or junction." + $advice
    }
    $parent = [System.IO.Path]::GetDirectoryName($full)
    while (-not [string]::IsNullOrEmpty($parent)) {
        if (Test-VelquarraRoot $parent) {
            return "Clean refused: the download cache folder $Folder lies inside the Velquarra install $parent." + $advice
        }
        $parent = [System.IO.Path]::GetDirectoryName($parent)
    }
    $places = @(, @('the manager''s package folder', (Get-PackageDir)))
    if (-not (Test-BlankText $script:ManagerExe)) {
        $places += , @('the manager''s package folder', [System.IO.Path]::GetDirectoryName([string]$script:ManagerExe))
    }
    # The default cache lies in the per-user folder and stays cleanable.
    if (-not [string]::Equals($full, (Get-ComparableFolderPath (Get-DefaultDownloadCache)), [System.StringComparison]::OrdinalIgnoreCase)) {
        $places += , @('the manager''s per-user folder', (Get-PerUserDirectory))
    }
    foreach ($place in $places) {
        $placeFolder = Get-ComparableFolderPath $place[1]
        if ($null -ne $placeFolder -and (Test-FolderIsOrHolds $placeFolder $full)) {
            return "Clean refused: the download cache folder $Folder is or lies inside $($place[0]) $placeFolder." + $advice
        }
    }
    try {
        $entries = @($info.GetFileSystemInfos() | Sort-Object -Property Name)
    } catch {
        throw (Get-ErrorMessage $_)
    }
    foreach ($entry in $entries) {
        if (-not ($entry -is [System.IO.DirectoryInfo] -and $script:CacheKindFolders -ccontains $entry.Name)) {
            return "Clean refused: the download cache folder $Folder holds ""$(Format-DisplayText $entry.Name)"", which is no manager download." + $advice
        }
    }
    return $null
}

# The steps before an install or repair of ticked mods: the checks, the
# ids (none ticked is a notice) and the download preflight. The ids.
function Start-SelectedCatalogModsAction([string]$NothingSelectedNotice) {
    Assert-GameRootSelected
    Assert-DownloadCache
    $ids = @(Get-SelectedModIds)
    if ($ids.Count -eq 0) { Stop-UserActionNotice $NothingSelectedNotice }
    $null = Invoke-CatalogDownloadPreflight $ids
    $ids
}

# What follows a successful install or repair: its log, then the refresh.
function Complete-CatalogInstallAction($Report) {
    Write-CatalogInstallReportLog $Report
    Refresh-ManagerView
}

function Install-SelectedMods {
    $ids = @(Start-SelectedCatalogModsAction 'Select one or more catalog mods to install.')
    $report = Invoke-ManagerJsonWithInstallDiagnostics (@('install-catalog-url', $script:GameRoot, $script:CatalogUrl, $script:DownloadCache) + $ids) $ids
    Complete-CatalogInstallAction $report
}

function Repair-SelectedMods {
    $ids = @(Start-SelectedCatalogModsAction 'Select one or more catalog mods to repair.')
    $report = Invoke-ManagerJsonWithInstallDiagnostics (@('repair-catalog-url', $script:GameRoot, $script:CatalogUrl, $script:DownloadCache) + $ids) $ids
    Complete-CatalogInstallAction $report
}

# A repair without ids installs what is missing of the runtime and the
# framework and puts back what is damaged: the same for both buttons.
function Install-RuntimeAndFramework {
    Repair-RuntimeAndFramework
}

function Repair-RuntimeAndFramework {
    Assert-GameRootSelected
    Assert-DownloadCache
    Invoke-CatalogDownloadPreflight @()
    $report = Invoke-ManagerJsonWithInstallDiagnostics @('repair-catalog-url', $script:GameRoot, $script:CatalogUrl, $script:DownloadCache) @()
    Complete-CatalogInstallAction $report
}

function Uninstall-RuntimeAndFramework {
    Assert-GameRootSelected
    $text = Join-WindowLines @(
        'Uninstall the managed UE4SS runtime files and VelquarraFramework from this Velquarra install?',
        '',
        'This will not remove user mods or unrelated mods.txt entries.')
    if (-not (Confirm-WindowAction 'Uninstall Runtime + Framework' $text)) {
        Set-Status 'Runtime and framework uninstall canceled.'
        return
    }
    $null = Invoke-ManagerJson @('uninstall-runtime-framework-url', $script:GameRoot, $script:CatalogUrl)
    Refresh-ManagerView
}

function Set-SelectedModState([bool]$Enabled) {
    Assert-GameRootSelected
    $folders = @(Get-SelectedInstalledFolders)
    foreach ($folder in $folders) {
        if ($Enabled) {
            $null = Invoke-ManagerJson @('enable', $script:GameRoot, $folder)
        } else {
            $null = Invoke-ManagerJson @('disable', $script:GameRoot, $folder)
        }
    }
    Refresh-ManagerView
}

function Uninstall-SelectedMods {
    Assert-GameRootSelected
    $folders = @(Get-SelectedInstalledFolders)
    $text = Join-WindowLines (@('Uninstall selected mod folder(s) from Velquarra?', '') + $folders)
    if (-not (Confirm-WindowAction 'Uninstall Selected Mods' $text)) {
        Set-Status 'Uninstall canceled.'
        return
    }
    foreach ($folder in $folders) {
        $null = Invoke-ManagerJson @('uninstall', $script:GameRoot, $folder)
    }
    Refresh-ManagerView
}

function Configure-SelectedMod {
    Assert-GameRootSelected
    $folder = Get-SelectedSingleInstalledFolder
    $view = Invoke-ManagerJson @('mod-config', $script:GameRoot, $folder)
    Show-ModConfigDialog $view
    Refresh-ManagerView
}

function Launch-Velquarra {
    Assert-GameRootSelected
    $plan = Invoke-ManagerJson @('launch-plan-url', $script:GameRoot, $script:CatalogUrl)
    if ($plan.ready -ne $true) {
        $lines = @('Launch is blocked:') + @(ConvertTo-Array $plan.blockingIssues | ForEach-Object { "- $_" })
        throw (Join-WindowLines $lines)
    }
    $executable = [string]$plan.executable
    Start-GameExecutable $executable
    Set-Status "Started Velquarra from $executable"
}

function Check-Updates {
    if ([string]::IsNullOrWhiteSpace($script:GameRoot)) {
        Check-ManagerUpdate
        return
    }
    Assert-GameRootSelected
    $report = Invoke-ManagerJson @('update-checks-url', $script:GameRoot, $script:CatalogUrl, $script:ManagerReleaseUrl)
    $total = [int](Get-PropertyValue (Get-PropertyValue $report 'summary' $null) 'totalUpdatesAvailable' 0)
    if ($total -eq 0) {
        Set-Status 'No manager, framework, or installed catalog mod updates are available.'
        return
    }
    $lines = @(foreach ($update in @(ConvertTo-Array (Get-PropertyValue $report 'updates' $null))) {
            '{0} {1}: {2} -> {3}' -f (Get-PropertyValue $update 'component' ''), (Get-PropertyValue $update 'id' ''),
                (Get-PropertyValue $update 'currentVersion' 'not installed'), (Get-PropertyValue $update 'latestVersion' '')
        })
    Set-Status "$total update(s) available."
    Append-Log ($lines -join '; ')
    Show-WindowInformation 'Updates Available' (Join-WindowLines (@('Updates available:', '') + $lines))
}

function Clear-DownloadCache {
    Assert-DownloadCache
    $cache = $script:DownloadCache
    $refusal = Get-CacheCleanRefusal $cache
    if ($null -ne $refusal) { Stop-UserActionNotice $refusal }
    $folder = Get-FullFolderPath $cache
    $text = Join-WindowLines @(
        'Delete all cached manager downloads?',
        '',
        "Folder: $folder",
        '',
        'The next install or repair will download runtime, framework, and mod packages again.')
    if (-not (Confirm-WindowAction 'Clean Download Cache' $text)) {
        Set-Status 'Clean download cache canceled.'
        return
    }
    Remove-DirectoryContents $folder
    $null = [System.IO.Directory]::CreateDirectory($folder)
    Set-Status 'Download cache cleaned.'
    Append-Log "Download cache cleaned: $cache"
}

function Get-ModConfigSettings($ConfigState) {
    ConvertTo-Array (Get-PropertyValue (Get-PropertyValue $ConfigState 'modConfig' $null) 'settings' $null)
}

# The dialog's rows: one per "select" setting, with the option labels shown,
# the option values carried, and the index of the option that opens
# selected (the stored value, else the default, else the first option).
function Get-ModConfigDialogRows($ConfigState) {
    $values = Get-PropertyValue $ConfigState 'values' $null
    $rows = @(foreach ($setting in @(Get-ModConfigSettings $ConfigState)) {
            if ([string](Get-PropertyValue $setting 'type' '') -cne 'select') { continue }
            $id = [string](Get-PropertyValue $setting 'id' '')
            $current = [string](Get-PropertyValue $values $id (Get-PropertyValue $setting 'default' ''))
            $options = @(ConvertTo-Array (Get-PropertyValue $setting 'options' $null))
            $selected = -1
            if ($options.Count -gt 0) { $selected = 0 }
            for ($i = 0; $i -lt $options.Count; $i++) {
                if ([string]::Equals([string](Get-PropertyValue $options[$i] 'value' ''), $current, [System.StringComparison]::OrdinalIgnoreCase)) {
                    $selected = $i
                    break
                }
            }
            [pscustomobject]@{
                Id = $id
                Label = [string](Get-PropertyValue $setting 'label' $id)
                OptionLabels = @($options | ForEach-Object { [string](Get-PropertyValue $_ 'label' '') })
                OptionValues = @($options | ForEach-Object { [string](Get-PropertyValue $_ 'value' '') })
                SelectedIndex = $selected
            }
        })
    return $rows
}

# Shows the modal dialog; the selected index of every row after Save, or
# null after Cancel or the close box.
function Invoke-ModConfigDialogForm([string]$Title, [object[]]$Rows, [int]$SettingCount) {
    $dialog = New-Object System.Windows.Forms.Form
    try {
        $dialog.Text = $Title
        $dialog.FormBorderStyle = [System.Windows.Forms.FormBorderStyle]::FixedDialog
        $dialog.MinimizeBox = $false
        $dialog.MaximizeBox = $false
        $dialog.StartPosition = [System.Windows.Forms.FormStartPosition]::CenterParent
        $dialog.Size = New-Object System.Drawing.Size -ArgumentList 520, (160 + 42 * $SettingCount)
        $boxes = @()
        $top = 18
        foreach ($row in @($Rows)) {
            $label = New-Object System.Windows.Forms.Label
            $label.Text = $row.Label
            $label.Location = New-Object System.Drawing.Point -ArgumentList 16, ($top + 3)
            $label.Size = New-Object System.Drawing.Size -ArgumentList 150, 24
            $dialog.Controls.Add($label)
            $box = New-Object System.Windows.Forms.ComboBox
            $box.DropDownStyle = [System.Windows.Forms.ComboBoxStyle]::DropDownList
            $box.Location = New-Object System.Drawing.Point -ArgumentList 176, $top
            $box.Width = 300
            foreach ($optionLabel in @($row.OptionLabels)) { $null = $box.Items.Add($optionLabel) }
            $box.SelectedIndex = $row.SelectedIndex
            $dialog.Controls.Add($box)
            $boxes += $box
            $top += 42
        }
        $save = New-Object System.Windows.Forms.Button
        $save.Text = 'Save'
        $save.Location = New-Object System.Drawing.Point -ArgumentList 310, ($top + 10)
        $save.Width = 80
        $save.DialogResult = [System.Windows.Forms.DialogResult]::OK
        $dialog.Controls.Add($save)
        $cancel = New-Object System.Windows.Forms.Button
        $cancel.Text = 'Cancel'
        $cancel.Location = New-Object System.Drawing.Point -ArgumentList 396, ($top + 10)
        $cancel.Width = 80
        $cancel.DialogResult = [System.Windows.Forms.DialogResult]::Cancel
        $dialog.Controls.Add($cancel)
        $dialog.AcceptButton = $save
        $dialog.CancelButton = $cancel
        if ($dialog.ShowDialog($script:Form) -ne [System.Windows.Forms.DialogResult]::OK) {
            return $null
        }
        return , @($boxes | ForEach-Object { $_.SelectedIndex })
    } finally {
        $dialog.Dispose()
    }
}

function Show-ModConfigDialog($ConfigState) {
    $settings = @(Get-ModConfigSettings $ConfigState)
    if ($settings.Count -eq 0) {
        throw 'This mod does not expose configurable settings.'
    }
    $rows = @(Get-ModConfigDialogRows $ConfigState)
    $chosen = Invoke-ModConfigDialogForm ('Configure ' + (Get-PropertyValue $ConfigState 'name' '')) $rows $settings.Count
    if ($null -eq $chosen) { return }
    $chosen = @($chosen)
    # A command line ends at a NUL: such a value would reach the executable
    # cut short, and another option would be stored. Nothing is written then.
    for ($i = 0; $i -lt $rows.Count; $i++) {
        $index = $chosen[$i]
        if ($null -eq $index -or $index -lt 0) { continue }
        if ($rows[$i].Id.Contains([string][char]0) -or $rows[$i].OptionValues[$index].Contains([string][char]0)) {
            throw ('The setting "{0}" cannot be saved: the value of its option "{1}" holds a NUL character, which the manager cannot be given. Nothing was saved.' -f
                (Format-DisplayText $rows[$i].Label), (Format-DisplayText $rows[$i].OptionLabels[$index]))
        }
    }
    for ($i = 0; $i -lt $rows.Count; $i++) {
        $index = $chosen[$i]
        if ($null -eq $index -or $index -lt 0) { continue }
        $null = Invoke-ManagerJson @('set-mod-config', $script:GameRoot, [string](Get-PropertyValue $ConfigState 'folder' ''), $rows[$i].Id, $rows[$i].OptionValues[$index])
    }
}

function Check-ManagerUpdate {
    $result = Invoke-ManagerJson @('manager-release-url', $script:ManagerReleaseUrl)
    $current = Get-PropertyValue $result 'currentVersion' ''
    if ((Get-PropertyValue $result 'updateAvailable' $false) -eq $true) {
        $latest = Get-PropertyValue $result 'latestVersion' ''
        $platform = Get-PropertyValue $result 'platform' $null
        $download = Get-PropertyValue $platform 'downloadUrl' ''
        $sha256 = Get-PropertyValue $platform 'sha256' ''
        Set-Status "Manager update available: $current -> $latest"
        Append-Log "Download: $download"
        Append-Log "SHA256: $sha256"
        Show-WindowInformation 'Manager Update Available' (Join-WindowLines @(
                'A newer Velquarra Mod Manager is available.', '', "Current: $current", "Latest: $latest", '',
                "Download: $download", "SHA256: $sha256"))
        return
    }
    Set-Status "Manager is current: $current"
}

# Not a wrapped action, but a click during one is dropped all the same.
function Select-GameRoot {
    if ($script:UiActionRunning) { return }
    $chosen = Show-FolderPicker 'Select the Velquarra install folder that contains Quendrix\Binaries\Win64.' $false $script:GameRootTextBox.Text.Trim()
    if ($null -eq $chosen) { return }
    $script:GameRootTextBox.Text = $chosen
    Sync-Inputs
}

function Select-CacheRoot {
    if ($script:UiActionRunning) { return }
    $chosen = Show-FolderPicker 'Select the manager download cache folder.' $true $script:CacheTextBox.Text.Trim()
    if ($null -eq $chosen) { return }
    $script:CacheTextBox.Text = $chosen
    Sync-Inputs
}

function Write-CatalogInstallReportLog($Report) {
    $install = Get-PropertyValue $Report 'install' $Report
    $runtime = Get-PropertyValue $install 'runtime' $null
    if ($null -ne $runtime) {
        Append-Log ('Installed runtime ' + (Get-PropertyValue $runtime 'runtimeVersion' '') + ' to ' + (Get-PropertyValue $runtime 'installedTo' ''))
        foreach ($path in @(ConvertTo-Array (Get-PropertyValue $runtime 'copiedPaths' $null))) {
            Append-Log "Copied runtime file: $path"
        }
    }
    $framework = Get-PropertyValue $install 'framework' $null
    if ($null -ne $framework) {
        Append-Log ('Installed framework ' + (Get-PropertyValue $framework 'version' '') + ' to ' + (Get-PropertyValue $framework 'installedTo' ''))
    }
    foreach ($mod in @(ConvertTo-Array (Get-PropertyValue $install 'installedMods' $null))) {
        Append-Log ('Installed mod ' + (Get-PropertyValue $mod 'name' '') + ' ' + (Get-PropertyValue $mod 'version' '') + ' to ' + (Get-PropertyValue $mod 'installedTo' ''))
    }
    $enabled = @(ConvertTo-Array (Get-PropertyValue $install 'enabledMods' $null))
    if ($enabled.Count -gt 0) {
        Append-Log ('Enabled in mods.txt: ' + ($enabled -join ', '))
    }
    $launch = Get-PropertyValue $Report 'launch' $null
    if ($null -ne $launch) {
        if ((Get-PropertyValue $launch 'ready' $false) -eq $true) {
            Append-Log 'Launch readiness: ready'
        } else {
            Append-Log ('Launch readiness: blocked ' + (@(ConvertTo-Array (Get-PropertyValue $launch 'blockingIssues' $null)) -join '; '))
        }
    }
}

#endregion

#region Main block

if ($SelfTest) {
    Invoke-LauncherSelfTest
    exit 0
}

try {
    Register-UnhandledExceptionHandlers
    $script:ManagerExe = Resolve-ManagerExecutable $ManagerExe
    if (Test-BlankText $script:CatalogUrl) { $script:CatalogUrl = Get-DefaultCatalogUrl }
    $script:ManagerReleaseUrl = Get-DefaultManagerReleaseUrl
    Initialize-Form
    Load-Settings
    if (Test-BlankText $script:DownloadCache) { $script:DownloadCache = Get-DefaultDownloadCache }
    $autoDetected = $false
    if (Test-BlankText $script:GameRoot) {
        $detectedRoots = @(Find-VelquarraInstallRoots)
        if ($detectedRoots.Count -gt 0) {
            $script:GameRoot = $detectedRoots[0]
            $autoDetected = $true
        }
    }
    $script:GameRootTextBox.Text = $script:GameRoot
    $script:CacheTextBox.Text = $script:DownloadCache
    $script:ManagerExeLabel.Text = 'Manager executable: {0}' -f $script:ManagerExe
    if ($autoDetected) {
        Set-Status 'Detected Velquarra install. Refresh to load the catalog.'
    } else {
        Set-Status 'Select a game folder or refresh to load the catalog.'
    }
    [void]$script:Form.ShowDialog()
} catch {
    $startFailure = Get-ErrorMessage $_
    try {
        Show-BootstrapError $startFailure
    } catch {
        # No report and no message box: the launcher's log keeps this line.
        [Console]::Error.WriteLine($startFailure)
    }
    exit 1
}
exit 0

#endregion
