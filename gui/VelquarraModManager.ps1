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

function Add-UniquePath($List, [string]$Path) {
    if ($null -eq $Path) { return }
    $normalized = $Path.Trim().TrimEnd([char[]]@('\', '/'))
    if (Test-BlankText $normalized) { return }
    foreach ($entry in $List) {
        if ([string]::Equals([string]$entry, $normalized, [System.StringComparison]::OrdinalIgnoreCase)) { return }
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

function Load-Settings {
    $path = Get-SettingsPath
    if (-not (Test-ScriptFile $path)) { return }
    try {
        $text = [System.IO.File]::ReadAllText($path, [System.Text.Encoding]::UTF8)
        $settings = $text | ConvertFrom-Json
        $savedRoot = [string](Get-PropertyValue $settings 'gameRoot' '')
        $savedCache = [string](Get-PropertyValue $settings 'downloadCache' '')
    } catch {
        Append-Log ('Could not read saved launcher settings: {0}' -f (Get-ErrorMessage $_))
        return
    }
    if ((Test-BlankText $script:GameRoot) -and -not (Test-BlankText $savedRoot)) { $script:GameRoot = $savedRoot }
    if ((Test-BlankText $script:DownloadCache) -and -not (Test-BlankText $savedCache)) { $script:DownloadCache = $savedCache }
}

# Writes the file whole: the text goes to a temporary file beside it, which
# then takes the settings file's place, so a killed window never leaves half
# a settings file behind.
function Save-Settings {
    $path = Get-SettingsPath
    [void][System.IO.Directory]::CreateDirectory([System.IO.Path]::GetDirectoryName($path))
    $settings = New-Object PSObject
    $settings | Add-Member -MemberType NoteProperty -Name 'gameRoot' -Value ([string]$script:GameRoot)
    $settings | Add-Member -MemberType NoteProperty -Name 'downloadCache' -Value ([string]$script:DownloadCache)
    $json = $settings | ConvertTo-Json
    $temporary = '{0}.{1}.tmp' -f $path, $PID
    try {
        [System.IO.File]::WriteAllText($temporary, $json, (New-Object System.Text.UTF8Encoding $false))
        if ([System.IO.File]::Exists($path)) {
            try {
                [System.IO.File]::Replace($temporary, $path, $null)
            } catch {
                # A file system without replace-by-rename: overwrite in place.
                [System.IO.File]::Copy($temporary, $path, $true)
                [System.IO.File]::Delete($temporary)
            }
        } else {
            [System.IO.File]::Move($temporary, $path)
        }
    } catch {
        $message = Get-ErrorMessage $_
        try { [System.IO.File]::Delete($temporary) } catch { }
        throw $message
    }
}

function Sync-Inputs {
    if ($null -ne $script:GameRootTextBox) { $script:GameRoot = ([string]$script:GameRootTextBox.Text).Trim() }
    if ($null -ne $script:CacheTextBox) { $script:DownloadCache = ([string]$script:CacheTextBox.Text).Trim() }
    if (Test-BlankText $script:CatalogUrl) { $script:CatalogUrl = Get-DefaultCatalogUrl }
    if (Test-BlankText $script:DownloadCache) {
        $script:DownloadCache = Get-DefaultDownloadCache
        if ($null -ne $script:CacheTextBox) { $script:CacheTextBox.Text = $script:DownloadCache }
    }
    Save-Settings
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

function Test-TrueValue($Value) {
    return ($Value -is [bool] -and $Value)
}

function Invoke-ManagerJson([string[]]$Arguments) {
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
        $outputText = $process.StandardOutput.ReadToEnd()
        $process.WaitForExit()
        $errorText = [string]$errorRead.Result
        $exitCode = $process.ExitCode
    } catch {
        throw (Get-ErrorMessage $_)
    } finally {
        if ($null -ne $process) { $process.Dispose() }
    }
    $output = ((($outputText -replace "`r`n", "`n") -split "`n") -join "`r`n").Trim()
    if ($exitCode -ne 0) {
        if (-not (Test-BlankText $errorText)) { throw (Convert-ManagerErrorText $errorText) }
        throw ('vqmodmanager.exe exited with code {0}.' -f $exitCode)
    }
    if (Test-BlankText $output) { return $null }
    try {
        $result = $output | ConvertFrom-Json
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
    if (-not $complete) { return (($text -replace "`r`n", "`n") -replace "`n", "`r`n") }

    $lines = New-Object System.Collections.Generic.List[string]
    $lines.Add(('{0}: {1}' -f $report.code, $report.message))
    foreach ($group in @(@('hint', 'Hint'), @('rollback', 'Rollback'), @('path', 'Path'), @('url', 'URL'), @('expectedSha256', 'Expected SHA256'))) {
        $value = [string](Get-PropertyValue $report $group[0] '')
        if (-not (Test-BlankText $value)) {
            $lines.Add('')
            $lines.Add(('{0}: {1}' -f $group[1], $value))
        }
    }
    $actual = [string](Get-PropertyValue $report 'actualSha256' '')
    if (-not (Test-BlankText $actual)) { $lines.Add(('Actual SHA256: {0}' -f $actual)) }
    $cause = Get-PropertyValue $report 'cause' $null
    if ($null -ne $cause -and $cause -is [System.Management.Automation.PSCustomObject]) {
        $lines.Add('')
        $lines.Add(('Cause: {0}: {1}' -f (Get-PropertyValue $cause 'code' ''), (Get-PropertyValue $cause 'message' '')))
        foreach ($group in @(@('hint', 'Cause hint'), @('path', 'Cause path'), @('url', 'Cause URL'))) {
            $value = [string](Get-PropertyValue $cause $group[0] '')
            if (-not (Test-BlankText $value)) { $lines.Add(('{0}: {1}' -f $group[1], $value)) }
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

function Add-DiagnosticLine($Lines, [string]$Name, $Ok, [string]$Detail) {
    $line = '{0}: {1}' -f $Name, $(if (Test-TrueValue $Ok) { 'ok' } else { 'fail' })
    if (-not (Test-BlankText $Detail)) { $line = '{0} - {1}' -f $line, $Detail }
    [void]$Lines.Add($line)
}

# One GET with a 15-second limit. HttpWebRequest rather than
# Invoke-WebRequest: Windows PowerShell refuses a "Range" header given
# through -Headers, and it hands a body without a text type back as bytes.
function Invoke-DiagnosticGet([string]$Url, [bool]$FirstByteOnly) {
    $request = [System.Net.WebRequest]::Create($Url)
    $request.Timeout = 15000
    if ($request -is [System.Net.HttpWebRequest]) {
        $request.Method = 'GET'
        $request.ReadWriteTimeout = 15000
        if ($FirstByteOnly) { $request.AddRange(0, 0) }
    }
    $response = $request.GetResponse()
    try {
        $status = 200
        if ($response -is [System.Net.HttpWebResponse]) { $status = [int]$response.StatusCode }
        $body = ''
        if (-not $FirstByteOnly) {
            $reader = New-Object System.IO.StreamReader($response.GetResponseStream(), [System.Text.Encoding]::UTF8)
            try { $body = $reader.ReadToEnd() } finally { $reader.Dispose() }
        }
        return [pscustomobject]@{ StatusCode = $status; Body = $body }
    } finally {
        $response.Close()
    }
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
        Invoke-CatalogDownloadWithProgressSafe $SelectedModIds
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

# Starts download-catalog-url hidden, its two output streams going to the
# two files. Windows PowerShell's Start-Process opens them shared for
# reading, so the dialog follows the output while the child writes.
function Start-CatalogDownloadProcess([string[]]$Arguments, [string]$OutputPath, [string]$ErrorPath) {
    if (-not (Test-ScriptFile $script:ManagerExe)) {
        throw ('Manager executable is missing: {0}' -f $script:ManagerExe)
    }
    $start = @{
        FilePath               = $script:ManagerExe
        ArgumentList           = (Join-CommandArguments $Arguments)
        WorkingDirectory       = [System.IO.Path]::GetDirectoryName($script:ManagerExe)
        RedirectStandardOutput = $OutputPath
        RedirectStandardError  = $ErrorPath
        PassThru               = $true
    }
    if ([System.Environment]::OSVersion.Platform -eq [System.PlatformID]::Win32NT) { $start['WindowStyle'] = 'Hidden' }
    $process = Start-Process @start
    # Holding the handle from the start keeps the exit code readable once
    # the child has ended.
    $null = $process.Handle
    return $process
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
                $state.Process = Start-CatalogDownloadProcess $arguments $state.OutputPath $state.ErrorPath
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
            $state.Process.Dispose()
        }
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

# Deletes the ".part" files below the cache folder. The walk never enters a
# folder link or junction: partial files outside the cache are not ours.
function Remove-PartialDownloads {
    if (Test-BlankText $script:DownloadCache) { return }
    if (-not (Test-ScriptFolder $script:DownloadCache)) { return }
    $pending = New-Object System.Collections.Generic.Stack[System.IO.DirectoryInfo]
    try { $pending.Push((New-Object System.IO.DirectoryInfo($script:DownloadCache))) } catch { return }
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

#endregion

#region Diagnostics, error and support reports

#endregion

#region Self-test

#endregion

#region Window actions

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
