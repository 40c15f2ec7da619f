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

#region Start-up, settings and game discovery

#endregion

#region Command bridge and download progress

#endregion

#region Main window and mod grid

#endregion

#region Diagnostics, error and support reports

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
        $win64 = Join-Path (Join-Path (Join-Path $root 'Quendrix') 'Binaries') 'Win64'
        $null = [System.IO.Directory]::CreateDirectory($win64)
        [System.IO.File]::WriteAllBytes((Join-Path $win64 'Quendrix-Win64-Shipping.exe'), [byte[]]@())
        $script:GameRoot = $root
        $thread.CurrentCulture = [System.Globalization.CultureInfo]::InvariantCulture
        try {
            Invoke-LauncherSelfTestExpectations $root
        } catch {
            $message = $_.Exception.Message
            if ($message.StartsWith('launcher self-test failed: ', [System.StringComparison]::Ordinal)) { throw }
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
function Confirm-WindowAction([string]$Caption, [string]$Text) {
    $answer = [System.Windows.Forms.MessageBox]::Show($script:Form, $Text, $Caption,
        [System.Windows.Forms.MessageBoxButtons]::YesNo, [System.Windows.Forms.MessageBoxIcon]::Warning)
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
        if (-not [string]::IsNullOrWhiteSpace($InitialFolder) -and (Test-Path -LiteralPath $InitialFolder -PathType Container)) {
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

function Join-WindowLines([object[]]$Lines) {
    return (@($Lines) -join "`r`n")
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
    $entries = @((New-Object System.IO.DirectoryInfo -ArgumentList $Folder).GetFileSystemInfos() |
            Sort-Object -Property Name)
    foreach ($entry in $entries) {
        $attributes = $entry.Attributes
        $isLink = ($attributes -band [System.IO.FileAttributes]::ReparsePoint) -ne 0
        if (-not $isLink -and ($attributes -band [System.IO.FileAttributes]::Directory) -ne 0) {
            Remove-DirectoryContents $entry.FullName
        }
        Remove-FileSystemEntryItself $entry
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

function Get-FullFolderPath([string]$Path) {
    $resolved = $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Path.Trim())
    return [System.IO.Path]::GetFullPath($resolved).TrimEnd([char[]]@('\', '/'))
}

function Test-FolderIsOrHolds([string]$Folder, [string]$Other) {
    if ([string]::Equals($Folder, $Other, [System.StringComparison]::OrdinalIgnoreCase)) { return $true }
    foreach ($separator in @('\', '/')) {
        if ($Other.StartsWith($Folder + $separator, [System.StringComparison]::OrdinalIgnoreCase)) { return $true }
    }
    return $false
}

# Clean deletes everything in the folder the cache box names, and that box
# takes any folder. A folder that holds more than manager downloads is
# refused here, before the confirmation: the reason, or null for a folder
# that may be cleaned.
function Get-CacheCleanRefusal([string]$Folder) {
    $full = Get-FullFolderPath $Folder
    $driveRoot = ([string][System.IO.Path]::GetPathRoot($full)).TrimEnd([char[]]@('\', '/'))
    if ($full.Length -eq 0 -or [string]::Equals($full, $driveRoot, [System.StringComparison]::OrdinalIgnoreCase)) {
        return "Clean refused: the download cache folder $Folder is a drive root. Choose a folder that holds only manager downloads."
    }
    $userProfile = [System.Environment]::GetFolderPath([System.Environment+SpecialFolder]::UserProfile)
    if (-not [string]::IsNullOrWhiteSpace($userProfile) -and (Test-FolderIsOrHolds $full (Get-FullFolderPath $userProfile))) {
        return "Clean refused: the download cache folder $Folder is your user folder or holds it. Choose a folder that holds only manager downloads."
    }
    if (Test-VelquarraRoot $full) {
        return "Clean refused: the download cache folder $Folder is a Velquarra install folder. Choose a folder that holds only manager downloads."
    }
    if (-not [string]::IsNullOrWhiteSpace($script:GameRoot) -and (Test-FolderIsOrHolds $full (Get-FullFolderPath $script:GameRoot))) {
        return "Clean refused: the download cache folder $Folder holds the selected Velquarra install. Choose a folder that holds only manager downloads."
    }
    return $null
}

function Invoke-CatalogInstallCommand([string]$Command, [string[]]$SelectedModIds) {
    Invoke-CatalogDownloadPreflight $SelectedModIds
    $arguments = @($Command, $script:GameRoot, $script:CatalogUrl, $script:DownloadCache) + @($SelectedModIds)
    $report = Invoke-ManagerJsonWithInstallDiagnostics $arguments $SelectedModIds
    Write-CatalogInstallReportLog $report
    Refresh-ManagerView
}

function Invoke-SelectedCatalogModsCommand([string]$Command, [string]$NothingSelectedNotice) {
    Assert-GameRootSelected
    Assert-DownloadCache
    $ids = @(Get-SelectedModIds)
    if ($ids.Count -eq 0) { Stop-UserActionNotice $NothingSelectedNotice }
    Invoke-CatalogInstallCommand $Command $ids
}

function Invoke-RuntimeAndFrameworkRepair {
    Assert-GameRootSelected
    Assert-DownloadCache
    Invoke-CatalogInstallCommand 'repair-catalog-url' @()
}

function Install-SelectedMods {
    Invoke-SelectedCatalogModsCommand 'install-catalog-url' 'Select one or more catalog mods to install.'
}

function Repair-SelectedMods {
    Invoke-SelectedCatalogModsCommand 'repair-catalog-url' 'Select one or more catalog mods to repair.'
}

function Install-RuntimeAndFramework {
    Invoke-RuntimeAndFrameworkRepair
}

function Repair-RuntimeAndFramework {
    Invoke-RuntimeAndFrameworkRepair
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
    $command = 'disable'
    if ($Enabled) { $command = 'enable' }
    foreach ($folder in $folders) {
        $null = Invoke-ManagerJson @($command, $script:GameRoot, $folder)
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
    $text = Join-WindowLines @(
        'Delete all cached manager downloads?',
        '',
        'The next install or repair will download runtime, framework, and mod packages again.')
    if (-not (Confirm-WindowAction 'Clean Download Cache' $text)) {
        Set-Status 'Clean download cache canceled.'
        return
    }
    $folder = Get-FullFolderPath $cache
    Remove-DirectoryContents $folder
    $null = [System.IO.Directory]::CreateDirectory($folder)
    Set-Status 'Download cache cleaned.'
    Append-Log "Download cache cleaned: $cache"
}

# The dialog's rows: one per "select" setting, with the option labels shown,
# the option values carried, and the index of the option that opens
# selected (the stored value, else the default, else the first option).
function Get-ModConfigDialogRows($ConfigState) {
    $values = $ConfigState.values
    $rows = @(foreach ($setting in @(ConvertTo-Array $ConfigState.modConfig.settings)) {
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
    return , $rows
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
    $settings = @(ConvertTo-Array $ConfigState.modConfig.settings)
    if ($settings.Count -eq 0) {
        throw 'This mod does not expose configurable settings.'
    }
    $rows = @(Get-ModConfigDialogRows $ConfigState)
    $chosen = Invoke-ModConfigDialogForm ('Configure ' + $ConfigState.name) $rows $settings.Count
    if ($null -eq $chosen) { return }
    $chosen = @($chosen)
    for ($i = 0; $i -lt $rows.Count; $i++) {
        $index = $chosen[$i]
        if ($null -eq $index -or $index -lt 0) { continue }
        $null = Invoke-ManagerJson @('set-mod-config', $script:GameRoot, [string]$ConfigState.folder, $rows[$i].Id, $rows[$i].OptionValues[$index])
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

function Select-GameRoot {
    $chosen = Show-FolderPicker 'Select the Velquarra install folder that contains Quendrix\Binaries\Win64.' $false $script:GameRootTextBox.Text.Trim()
    if ($null -eq $chosen) { return }
    $script:GameRootTextBox.Text = $chosen
    Sync-Inputs
}

function Select-CacheRoot {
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
    Write-Output 'launcher self-test passed'
    exit 0
}
exit 0

#endregion
