# The main window's logic: the cell texts, the mod grid built from the
# executable's real state, the runtime group and its buttons, the selection
# helpers, the action wrapper and the refresh.
. (Join-Path $PSScriptRoot 'TestHelpers.ps1')
. (Join-Path $PSScriptRoot 'Fixtures.ps1')
. (Get-WindowScriptDefinitions)
. (Join-Path $PSScriptRoot 'FormStandIns.ps1')

$script:ManagerExe = Get-TestManagerExe
$script:Work = New-TestDirectory

# The example catalog with a package size on "alpha", so that the size
# column has something to show.
function New-SizedCatalogUrl {
    $text = [System.IO.File]::ReadAllText((Join-Path $script:ExampleCatalogDir 'catalog.json'))
    $text = $text.Replace('"version": "1.2.0",', '"version": "1.2.0", "packageSizeBytes": 1536,')
    $path = Join-Path $script:Work 'catalog-sized.json'
    [System.IO.File]::WriteAllText($path, $text)
    'file://' + $path
}
$script:SizedCatalogUrl = New-SizedCatalogUrl

# Two installed folders the catalog does not list: "Extra" with a valid
# manifest, enabled, and "Broken" with a manifest that does not parse.
function Add-TestLocalFolders([string]$Root) {
    $mods = Join-Path $Root 'Quendrix/Binaries/Win64/Mods'
    New-Item -ItemType Directory -Force -Path (Join-Path $mods 'Extra'), (Join-Path $mods 'Broken') | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $mods 'Extra/manifest.json'),
        '{"id": "someone.extra", "name": "Extra", "version": "0.1.0", "targetGameBuild": "18342117", "entrypoints": [{"type": "ue4ss-lua", "path": "Scripts/main.lua"}], "dependencies": {"velquarra.framework": ">=0.4.0"}, "loadAfter": ["velquarra.framework"]}')
    [System.IO.File]::WriteAllText((Join-Path $mods 'Broken/manifest.json'), '{"id": "broken"')
    [System.IO.File]::AppendAllText((Join-Path $mods 'mods.txt'), "Extra : 1`n")
}

# A game with the two catalog mods not installed and the two local folders.
function New-GridTestGame([string]$Name) {
    $root = New-TestGameRoot (Join-Path $script:Work $Name)
    Add-TestLocalFolders $root
    $root
}

function Invoke-TestManager([string[]]$Arguments) { Invoke-ManagerJson $Arguments }

$script:GridColumns = @('Kind', 'Source', 'Id', 'Name', 'Status', 'Installed', 'Enabled', 'InstalledVersion', 'CatalogVersion', 'Size', 'Folder', 'Dependencies')

Test 'cell texts: booleans, dependencies and lists' {
    $ok = [pscustomobject]@{ id = 'core.runtime'; installed = $true; satisfiedByInstalled = $true }
    $old = [pscustomobject]@{ id = 'old.pack'; installed = $true; satisfiedByInstalled = $false }
    $none = [pscustomobject]@{ id = 'optional.pack'; installed = $false; satisfiedByInstalled = $false }
    $bare = [pscustomobject]@{ id = 'bare.pack' }
    $cases = @(
        @{ Got = { Format-Boolean $true }; Want = 'yes' }
        @{ Got = { Format-Boolean $false }; Want = 'no' }
        @{ Got = { Format-Boolean $null }; Want = 'no' }
        @{ Got = { Format-Boolean 'false' }; Want = 'no' }
        @{ Got = { Format-Dependencies @($ok, $none) }; Want = 'core.runtime ok; optional.pack missing' }
        @{ Got = { Format-Dependencies @($old) }; Want = 'old.pack missing' }
        @{ Got = { Format-Dependencies @($bare) }; Want = 'bare.pack missing' }
        @{ Got = { Format-Dependencies @() }; Want = '' }
        @{ Got = { Format-Dependencies $null }; Want = '' }
        @{ Got = { Format-ArrayText @('alpha', 'beta') }; Want = 'alpha; beta' }
        @{ Got = { Format-ArrayText 'single' }; Want = 'single' }
        @{ Got = { Format-ArrayText $null }; Want = '' }
    )
    foreach ($case in $cases) { Assert-Equal $case.Want (& $case.Got) "$($case.Got):" }
}

Test 'component status texts with their defaults' {
    $full = [pscustomobject]@{ installed = $true; installedVersion = '3.0.1'; catalogVersion = '3.0.1'; packageName = 'zDEV-UE4SS_v3.0.1.zip' }
    $bare = [pscustomobject]@{ installed = $false; installedVersion = $null; catalogVersion = '0.4.2'; packageName = $null }
    $cases = @(
        @{ Component = $full; Want = 'UE4SS Runtime: installed | installed 3.0.1 | latest 3.0.1 | zDEV-UE4SS_v3.0.1.zip' }
        @{ Component = $bare; Want = 'UE4SS Runtime: not installed | installed - | latest 0.4.2 | zDEV-UE4SS' }
        @{ Component = [pscustomobject]@{}; Want = 'UE4SS Runtime: not installed | installed - | latest - | zDEV-UE4SS' }
        @{ Component = $null; Want = 'UE4SS Runtime: not installed | installed - | latest - | zDEV-UE4SS' }
    )
    foreach ($case in $cases) {
        Assert-Equal $case.Want (Format-ComponentStatusText 'UE4SS Runtime' $case.Component 'zDEV-UE4SS')
    }
}

Test 'runtime group: labels, suffixes and the three buttons' {
    $runtimeIn = [pscustomobject]@{ installed = $true; installedVersion = '3.0.1'; catalogVersion = '3.0.1'; packageName = 'UE4SS_v3.0.1.zip'; missingRequiredFiles = @() }
    $runtimeBroken = [pscustomobject]@{ installed = $false; installedVersion = $null; catalogVersion = '3.0.1'; packageName = 'UE4SS_v3.0.1.zip'; missingRequiredFiles = @('dwmapi.dll', 'UE4SS.dll') }
    $frameworkIn = [pscustomobject]@{ installed = $true; installedVersion = '0.4.2'; catalogVersion = '0.4.2'; packageName = 'framework-0.4.2.zip'; targetGameBuildCompatible = $true }
    $frameworkOut = [pscustomobject]@{ installed = $false; installedVersion = $null; catalogVersion = '0.4.2'; packageName = 'framework-0.4.2.zip'; targetGameBuildCompatible = $false }
    $cases = @(
        @{ Name = 'no state'; State = $null; Buttons = @($false, $false, $false)
           Runtime = 'UE4SS Runtime: select a game folder and refresh'; Framework = 'VelquarraFramework: select a game folder and refresh' }
        @{ Name = 'runtime only'; State = [pscustomobject]@{ runtime = $runtimeIn; framework = $frameworkOut; mods = @() }; Buttons = @($true, $false, $false)
           Runtime = 'UE4SS Runtime: installed | installed 3.0.1 | latest 3.0.1 | UE4SS_v3.0.1.zip'
           Framework = 'VelquarraFramework: not installed | installed - | latest 0.4.2 | framework-0.4.2.zip | incompatible game build' }
        @{ Name = 'both'; State = [pscustomobject]@{ runtime = $runtimeIn; framework = $frameworkIn; mods = @() }; Buttons = @($false, $true, $true)
           Runtime = 'UE4SS Runtime: installed | installed 3.0.1 | latest 3.0.1 | UE4SS_v3.0.1.zip'
           Framework = 'VelquarraFramework: installed | installed 0.4.2 | latest 0.4.2 | framework-0.4.2.zip' }
        @{ Name = 'runtime files missing'; State = [pscustomobject]@{ runtime = $runtimeBroken; framework = $frameworkIn; mods = @() }; Buttons = @($true, $false, $false)
           Runtime = 'UE4SS Runtime: not installed | installed - | latest 3.0.1 | UE4SS_v3.0.1.zip | missing: dwmapi.dll; UE4SS.dll'
           Framework = 'VelquarraFramework: installed | installed 0.4.2 | latest 0.4.2 | framework-0.4.2.zip' }
        @{ Name = 'components absent'; State = [pscustomobject]@{ mods = @() }; Buttons = @($true, $false, $false)
           Runtime = 'UE4SS Runtime: not installed | installed - | latest - | zDEV-UE4SS'
           Framework = 'VelquarraFramework: not installed | installed - | latest - | VelquarraFramework' }
    )
    foreach ($case in $cases) {
        Use-StandInWindow
        $script:State = $case.State
        Update-RuntimeFrameworkStatus
        Assert-Equal $case.Runtime $script:RuntimeStatusLabel.Text "$($case.Name) runtime:"
        Assert-Equal $case.Framework $script:FrameworkStatusLabel.Text "$($case.Name) framework:"
        Assert-Equal $case.Buttons (Get-ButtonStates) "$($case.Name) buttons:"
    }
}

Test 'row kind and label' {
    Use-StandInWindow
    $cases = @(
        @{ Cells = @{ Kind = 'unknown'; Id = 'a.b'; Folder = 'AB'; Name = 'Ab' }; Kind = 'unknown'; Label = 'a.b' }
        @{ Cells = @{ Kind = 'invalid'; Id = ''; Folder = 'Broken'; Name = 'Broken' }; Kind = 'invalid'; Label = 'Broken' }
        @{ Cells = @{ Kind = ''; Id = ' '; Folder = $null; Name = 'Only Name' }; Kind = 'catalog'; Label = 'Only Name' }
        @{ Cells = @{ Kind = $null }; Kind = 'catalog'; Label = 'selected row' }
    )
    foreach ($case in $cases) {
        $script:Grid.Rows.Clear()
        Add-ModRow $case.Cells
        $row = $script:Grid.Rows[0]
        Assert-Equal $case.Kind (Get-RowKind $row)
        Assert-Equal $case.Label (Get-RowLabel $row)
    }
}

# One real state: two catalog mods, an unknown and an invalid installed folder.
$script:GridGame = New-GridTestGame 'grid-game'
$script:GridState = Invoke-TestManager @('catalog-state-url', $script:GridGame, $script:SizedCatalogUrl)

Test 'a real state gives catalog, unknown and invalid rows in that order, unticked' {
    Use-StandInWindow
    $script:State = $script:GridState
    $script:Catalog = $null
    Populate-ModGrid
    $rows = @(Get-StandInRowTexts $script:GridColumns)
    Assert-Equal 4 $rows.Count 'rows:'
    Assert-Equal @('catalog', 'Catalog', 'alpha', 'Alpha', 'not-installed', 'no', 'no', '', '1.2.0', '1.5 KB', '', 'beta missing; velquarra.framework missing') $rows[0] 'alpha:'
    Assert-Equal @('catalog', 'Catalog', 'beta', 'Beta', 'not-installed', 'no', 'no', '', '2.0.0', '', '', 'velquarra.framework missing') $rows[1] 'beta:'
    Assert-Equal @('unknown', 'Local', 'someone.extra', 'Extra', 'unknown-installed', 'yes', 'yes', '0.1.0', '', '', 'Extra', 'Not in catalog') $rows[2] 'unknown:'
    Assert-Equal @('invalid', 'Invalid', '', 'Broken', 'invalid-installed-manifest', 'yes', 'no', '', '', '', 'Broken') @($rows[3][0..10]) 'invalid:'
    Assert-True (-not [string]::IsNullOrWhiteSpace($rows[3][11])) 'the invalid row shows the manifest error'
    foreach ($row in $script:Grid.Rows) { Assert-Equal $false $row.Cells['Select'].Value 'new rows are unticked:' }
}

Test 'without a state the grid lists the catalog, and a refill drops old rows and ticks' {
    Use-StandInWindow
    $script:State = $script:GridState
    Populate-ModGrid
    Set-StandInTicks @(0)
    $script:State = $null
    $script:Catalog = Invoke-TestManager @('catalog-url', $script:SizedCatalogUrl)
    Populate-ModGrid
    $rows = @(Get-StandInRowTexts $script:GridColumns)
    Assert-Equal 2 $rows.Count 'rows:'
    Assert-Equal @('catalog', 'Catalog', 'alpha', 'Alpha', 'catalog', '', '', '', '1.2.0', '1.5 KB', '', '') $rows[0] 'alpha:'
    Assert-Equal @('catalog', 'Catalog', 'beta', 'Beta', 'catalog', '', '', '', '2.0.0', '', '', '') $rows[1] 'beta:'
    Assert-Equal $false $script:Grid.Rows[0].Cells['Select'].Value 'ticks do not survive:'
    $script:Catalog = $null
    Populate-ModGrid
    Assert-Equal 0 $script:Grid.Rows.Count 'no catalog and no state:'
}

Test 'selection: ticked rows as ids or folders, with their messages and notice' {
    Use-StandInWindow
    $script:State = $script:GridState
    Populate-ModGrid
    # rows: 0 alpha (catalog, not installed), 1 beta, 2 unknown Extra, 3 invalid Broken
    Set-StandInTicks @()
    Assert-Equal 0 @(Get-SelectedModIds).Count 'nothing ticked gives no ids:'
    $notice = Assert-Throws { Get-SelectedInstalledFolders }
    Assert-Equal '__VQM_USER_NOTICE__Select one or more installed mods first.' $notice

    Set-StandInTicks @(1, 0)
    Assert-Equal @('alpha', 'beta') @(Get-SelectedModIds) 'ids in grid order:'
    Assert-Throws { Get-SelectedInstalledFolders } -Message 'The selected row is not an installed mod with a valid manifest: alpha' | Out-Null

    Set-StandInTicks @(0, 2, 3)
    Assert-Throws { Get-SelectedModIds } -Message 'Install and repair actions only support catalog mods. Unselect: someone.extra, Broken' | Out-Null

    Set-StandInTicks @(2)
    Assert-Equal @('Extra') @(Get-SelectedInstalledFolders) 'unknown row folder:'
    Assert-Equal 'Extra' (Get-SelectedSingleInstalledFolder)

    Set-StandInTicks @(2, 3)
    Assert-Throws { Get-SelectedInstalledFolders } -Message 'Enable and disable only support installed mods with valid manifests. Unselect: Broken' | Out-Null

    # A second installed row, to tick two.
    Add-ModRow @{ Kind = 'unknown'; Id = 'someone.other'; Folder = 'Other' }
    Set-StandInTicks @(2, 4)
    Assert-Equal @('Extra', 'Other') @(Get-SelectedInstalledFolders)
    Assert-Throws { Get-SelectedSingleInstalledFolder } -Message 'Select exactly one installed mod to configure.' | Out-Null
}

# The cells as the grid's table defines them, through the named formatters
# and Get-PropertyValue, one call a cell: what the one-pass rows must show.
function Get-ExpectedRowTexts([string]$Kind, $Mod) {
    $text = { param($Name, $Default = '') [string](Get-PropertyValue $Mod $Name $Default) }
    switch ($Kind) {
        'catalog' {
            @('catalog', 'Catalog', (& $text 'id'), (& $text 'name'), (& $text 'status'), (Format-Boolean (Get-PropertyValue $Mod 'installed' $false)),
                (Format-Boolean (Get-PropertyValue $Mod 'enabled' $false)), (& $text 'installedVersion'), (& $text 'catalogVersion'),
                (Format-OptionalByteCount (Get-PropertyValue $Mod 'packageSizeBytes' $null)), (& $text 'folder'), (Format-Dependencies (Get-PropertyValue $Mod 'dependencies' $null)))
        }
        'unknown' {
            @('unknown', 'Local', (& $text 'id'), (& $text 'name'), 'unknown-installed', 'yes', (Format-Boolean (Get-PropertyValue $Mod 'enabled' $false)),
                (& $text 'version'), '', '', (& $text 'folder'), 'Not in catalog')
        }
        'invalid' {
            @('invalid', 'Invalid', '', (& $text 'folder'), (& $text 'status' 'invalid-installed-manifest'), 'yes', (Format-Boolean (Get-PropertyValue $Mod 'enabled' $false)),
                '', '', '', (& $text 'folder'), (& $text 'error'))
        }
        'catalog-only' {
            $latest = Get-PropertyValue $Mod 'latest' $null
            @('catalog', 'Catalog', (& $text 'id'), (& $text 'name'), 'catalog', '', '', '', [string](Get-PropertyValue $latest 'version' ''),
                (Format-OptionalByteCount (Get-PropertyValue $latest 'packageSizeBytes' $null)), '', '')
        }
    }
}

Test 'each cell shows what its named formatter gives, for absent keys and odd values too, under two cultures' {
    $ok = [pscustomobject]@{ id = 'a.ok'; installed = $true; satisfiedByInstalled = $true }
    $old = [pscustomobject]@{ id = 'b.old'; installed = $true; satisfiedByInstalled = $false }
    $texts = [pscustomobject]@{ id = 'c.texts'; installed = 'true'; satisfiedByInstalled = 'true' }
    $half = [pscustomobject]@{ id = 'd.half'; installed = $true; satisfiedByInstalled = 'yes' }
    $bare = [pscustomobject]@{ installed = $true; satisfiedByInstalled = $true }
    $sizes = @($null, '', ' ', 0, 1, 1023, 1024, 1536, 1048575, 1048576, 1073741824, 5368709121, '2048', 1536.7)
    $state = [pscustomobject]@{
        mods = @(
            [pscustomobject]@{ id = 'full'; name = 'Full'; status = 'installed'; installed = $true; enabled = $true; installedVersion = '1.0.0'
                catalogVersion = '1.1.0'; packageSizeBytes = 1536; folder = 'Full'; dependencies = @($ok, $old, $texts, $half, $bare) },
            [pscustomobject]@{ id = 'texts'; installed = 'true'; enabled = 1; installedVersion = $null; packageSizeBytes = '3000000'; dependencies = $ok },
            [pscustomobject]@{ id = 'bare' },
            [pscustomobject]@{})
        unknownInstalledMods = @(
            [pscustomobject]@{ id = 'someone.extra'; name = 'Extra'; version = '0.1.0'; folder = 'Extra'; enabled = $true },
            [pscustomobject]@{ folder = 'Bare' })
        invalidInstalledMods = @(
            [pscustomobject]@{ folder = 'Broken'; status = 'invalid-installed-manifest'; enabled = $true; error = 'bad json' },
            [pscustomobject]@{ folder = 'Odd'; status = $null },
            [pscustomobject]@{ folder = 'Other'; status = 'something-else'; enabled = 'yes' })
    }
    $catalog = [pscustomobject]@{
        mods = @(@($sizes | ForEach-Object { [pscustomobject]@{ id = "size-$_"; name = 'Sized'; latest = [pscustomobject]@{ version = '2.0.0'; packageSizeBytes = $_ } } }) +
            @([pscustomobject]@{ id = 'no-latest'; name = 'No latest' }, [pscustomobject]@{ id = 'empty-latest'; latest = [pscustomobject]@{} }))
    }
    $culture = [System.Globalization.CultureInfo]::CurrentCulture
    try {
        foreach ($name in @('en-US', 'de-DE')) {
            [System.Globalization.CultureInfo]::CurrentCulture = [System.Globalization.CultureInfo]::GetCultureInfo($name)
            Use-StandInWindow
            $script:State = $state
            Populate-ModGrid
            $want = @(foreach ($kind in @('catalog', 'unknown', 'invalid')) {
                    $list = @{ catalog = $state.mods; unknown = $state.unknownInstalledMods; invalid = $state.invalidInstalledMods }[$kind]
                    foreach ($mod in $list) { , @(Get-ExpectedRowTexts $kind $mod) }
                })
            $got = @(Get-StandInRowTexts $script:GridColumns)
            Assert-Equal $want.Count $got.Count "$name state rows:"
            for ($i = 0; $i -lt $want.Count; $i++) { Assert-Equal $want[$i] $got[$i] "$name state row ${i}:" }

            $script:State = $null
            $script:Catalog = $catalog
            Populate-ModGrid
            $want = @(foreach ($mod in $catalog.mods) { , @(Get-ExpectedRowTexts 'catalog-only' $mod) })
            $got = @(Get-StandInRowTexts $script:GridColumns)
            Assert-Equal $want.Count $got.Count "$name catalog rows:"
            for ($i = 0; $i -lt $want.Count; $i++) { Assert-Equal $want[$i] $got[$i] "$name catalog row ${i}:" }
        }
        Assert-Equal '1,5 KB' $script:Grid.Rows[7].Cells['Size'].Value 'a decimal comma shows:'
    } finally {
        [System.Globalization.CultureInfo]::CurrentCulture = $culture
    }
}

Test 'a refill goes into the grid in one call, and the refill after it drops the rows before' {
    Use-StandInWindow
    $script:Batches = New-Object System.Collections.Generic.List[int]
    $script:Grid.Add_RowsAdded({ param($sender, $e) $script:Batches.Add($e.RowCount) })
    $script:State = $script:GridState
    Populate-ModGrid
    Populate-ModGrid
    Assert-Equal @(4, 4) @($script:Batches) 'rows added per call:'
    Assert-Equal 4 $script:Grid.Rows.Count
}

$script:Bidi = [string][char]0x202E
$script:Stand = [string][char]0xFFFD

Test 'names and messages with line breaks, controls and bidi characters show replaced; ids and folders read back exact, labels in messages shown replaced' {
    Use-StandInWindow
    $catalogId = "evil$($script:Bidi)id"
    $catalogFolder = "Fo$([char]0)lder"
    $unknownFolder = "Odd$($script:Bidi)Name"
    $invalidFolder = "Bad`r`nFolder$([char]0x85)"
    $script:State = [pscustomobject]@{
        mods = @([pscustomobject]@{ id = $catalogId; name = "Two`r`nlines$($script:Bidi)"; status = 'installed'; installed = $true; enabled = $true
                installedVersion = "1.0`t0"; folder = $catalogFolder; dependencies = @([pscustomobject]@{ id = "dep$([char]0x2066)"; installed = $true; satisfiedByInstalled = $true }) })
        unknownInstalledMods = @([pscustomobject]@{ id = 'someone.odd'; name = "Line one`r`nLine two $($script:Bidi) end"; version = '0.1.0'; folder = $unknownFolder; enabled = $false })
        invalidInstalledMods = @([pscustomobject]@{ folder = $invalidFolder; status = 'invalid-installed-manifest'; enabled = $false; error = "first`nsecond$([char]0x1B)[2J" })
    }
    Populate-ModGrid
    $rows = @(Get-StandInRowTexts $script:GridColumns)
    Assert-Equal @('catalog', 'Catalog', "evil$($script:Stand)id", "Two lines$($script:Stand)", 'installed', 'yes', 'yes', '1.0 0', '', '', "Fo$($script:Stand)lder", "dep$($script:Stand) ok") $rows[0] 'catalog row shown:'
    Assert-Equal "Line one Line two $($script:Stand) end" $rows[1][3] 'unknown name shown:'
    Assert-Equal "Odd$($script:Stand)Name" $rows[1][10] 'unknown folder shown:'
    Assert-Equal @('Bad Folder ', 'Bad Folder ', "first second$($script:Stand)[2J") @($rows[2][3], $rows[2][10], $rows[2][11]) 'invalid row shown:'
    foreach ($row in $rows) {
        foreach ($cell in $row) { Assert-True (-not $script:DisplayTextPattern.IsMatch($cell)) "a cell shows a control or bidi character: $cell" }
    }

    $grid = $script:Grid.Rows
    Assert-Equal @($catalogId, $catalogFolder, 'catalog') @((Get-RowCellText $grid[0] 'Id'), (Get-RowCellText $grid[0] 'Folder'), (Get-RowKind $grid[0])) 'catalog row read back:'
    Set-StandInTicks @(0)
    Assert-Equal @($catalogId) @(Get-SelectedModIds) 'ids passed on:'
    Assert-Equal @($catalogFolder) @(Get-SelectedInstalledFolders) 'catalog folder passed on:'
    Set-StandInTicks @(1)
    Assert-Equal @($unknownFolder) @(Get-SelectedInstalledFolders) 'unknown folder passed on:'
    Set-StandInTicks @(1, 2)
    Assert-Throws { Get-SelectedModIds } -Message "Install and repair actions only support catalog mods. Unselect: someone.odd, $(Format-DisplayText $invalidFolder)" | Out-Null

    # A row added on its own takes the same road.
    Add-ModRow @{ Kind = 'unknown'; Id = "x$($script:Bidi)"; Folder = "F`r`nG"; Name = "N`n" }
    $added = $grid[3]
    Assert-Equal @('unknown', "x$($script:Stand)", 'F G', 'N ') @($added.Cells['Kind'].Value, $added.Cells['Id'].Value, $added.Cells['Folder'].Value, $added.Cells['Name'].Value) 'added row shown:'
    Assert-Equal @("x$($script:Bidi)", "F`r`nG") @((Get-RowCellText $added 'Id'), (Get-RowCellText $added 'Folder')) 'added row read back:'
    Assert-Equal $false $added.Cells['Select'].Value 'added row unticked:'
}

# One pass over every UTF-16 unit, each between two letters so that no CR
# meets an LF: the quick check and the filter must agree on each.
Test 'the quick check of the grid finds exactly the characters that the display filter replaces' {
    $builder = New-Object System.Text.StringBuilder
    for ($code = 0; $code -le 0xFFFF; $code++) { [void]$builder.Append('a').Append([char]$code) }
    $text = $builder.ToString()
    $shown = Format-DisplayText $text
    Assert-Equal $text.Length $shown.Length 'the filter keeps the length:'
    $disagree = New-Object System.Collections.Generic.List[string]
    for ($code = 0; $code -le 0xFFFF; $code++) {
        $changed = [int]$shown[2 * $code + 1] -ne $code
        if ($changed -ne $script:DisplayTextPattern.IsMatch([string][char]$code)) { $disagree.Add(('U+{0:X4}' -f $code)) }
    }
    Assert-Equal 0 $disagree.Count "they disagree on $($disagree -join ', ')"
}

Test 'a real state: a catalog name and a local mod with a line break and a bidi override show replaced, and the exact folder reaches the executable' {
    $text = [System.IO.File]::ReadAllText((Join-Path $script:ExampleCatalogDir 'catalog.json'))
    $path = Join-Path $script:Work 'catalog-odd-names.json'
    [System.IO.File]::WriteAllText($path, $text.Replace('"name": "Alpha"', '"name": "Alpha\r\nInjected\u202e"'))
    $game = New-TestGameRoot (Join-Path $script:Work 'odd-names-game')
    $folder = "Odd$($script:Bidi)Name"
    $modDir = Join-Path $game "Quendrix/Binaries/Win64/Mods/$folder"
    New-Item -ItemType Directory -Force -Path $modDir | Out-Null
    [System.IO.File]::WriteAllText((Join-Path $modDir 'manifest.json'),
        '{"id": "someone.odd", "name": "Line one\r\nLine two \u202e end", "version": "0.1.0", "targetGameBuild": "18342117", "entrypoints": [{"type": "ue4ss-lua", "path": "Scripts/main.lua"}], "dependencies": {"velquarra.framework": ">=0.4.0"}, "loadAfter": ["velquarra.framework"]}')
    Use-StandInWindow
    $script:CatalogUrl = 'file://' + $path
    $script:GameRoot = $game
    Refresh-ManagerView
    $rows = @(Get-StandInRowTexts $script:GridColumns)
    Assert-Equal @('alpha', 'beta', 'someone.odd') @($rows | ForEach-Object { $_[2] }) 'rows:'
    Assert-Equal "Alpha Injected$($script:Stand)" $rows[0][3] 'catalog name shown:'
    Assert-Equal @("Line one Line two $($script:Stand) end", "Odd$($script:Stand)Name") @($rows[2][3], $rows[2][10]) 'local mod shown:'
    Set-StandInTicks @(0)
    Assert-Equal @('alpha') @(Get-SelectedModIds)
    Set-StandInTicks @(2)
    $folders = @(Get-SelectedInstalledFolders)
    Assert-Equal @($folder) $folders 'folder passed on:'
    $null = Invoke-TestManager @('enable', $game, $folders[0])
    Assert-True ([System.IO.File]::ReadAllText((Join-Path $game 'Quendrix/Binaries/Win64/Mods/mods.txt')).Contains("$folder : 1")) 'the executable enabled the exact folder'
}

# The wrapper's road, with the inputs sync and the error road replaced by
# recorders.
function Use-ActionRecorders {
    Use-StandInWindow
    $script:Calls = New-Object System.Collections.Generic.List[string]
    $script:SyncFails = $false
    function script:Sync-Inputs { $script:Calls.Add('sync'); if ($script:SyncFails) { throw 'settings not writable' } }
    function script:Show-Error([string]$Message, [string]$Action) { $script:Calls.Add("error[$Action]: $Message") }
}

Test 'the action wrapper: order, pending and complete status, notices and errors' {
    Use-ActionRecorders
    Invoke-UiAction 'Check updates' { $script:Calls.Add("action sees '$($script:StatusLabel.Text)'") }
    Assert-Equal @('sync', "action sees 'Check updates...'") @($script:Calls) 'order:'
    Assert-Equal 'Check updates complete.' $script:StatusLabel.Text

    Use-ActionRecorders
    Invoke-UiAction 'Refresh state' { Set-Status 'Ready to launch.' }
    Assert-Equal 'Ready to launch.' $script:StatusLabel.Text 'a status set by the action stays:'

    Use-ActionRecorders
    Invoke-UiAction 'Enable selected mods' { Stop-UserActionNotice 'Select one or more installed mods first.' }
    Assert-Equal 'Select one or more installed mods first.' $script:StatusLabel.Text 'notice:'
    Assert-Equal @('sync') @($script:Calls) 'a notice makes no error report:'
    Assert-Equal 2 @($script:LogLines | Where-Object { $_ -like '*] Select one or more installed mods first.' }).Count 'the notice is logged once more:'

    Use-ActionRecorders
    Invoke-UiAction 'Launch Velquarra' { throw "Launch is blocked:`r`n- game root is not present: X" }
    Assert-Equal @('sync', "error[Launch Velquarra]: Launch is blocked:`r`n- game root is not present: X") @($script:Calls) 'error:'

    # Only the exact, case-sensitive marker makes a notice.
    Use-ActionRecorders
    Invoke-UiAction 'Install selected mods' { throw '__vqm_user_notice__looks like one' }
    Assert-Equal @('sync', 'error[Install selected mods]: __vqm_user_notice__looks like one') @($script:Calls)

    Use-ActionRecorders
    $script:SyncFails = $true
    Invoke-UiAction 'Refresh state' { $script:Calls.Add('action') }
    Assert-Equal @('sync', 'error[Refresh state]: settings not writable') @($script:Calls) 'a failed sync stops the action:'
}

Test 'a refresh run as an action leaves its readiness text; a failed one reports under its name' {
    Use-ActionRecorders
    $script:CatalogUrl = $script:SizedCatalogUrl
    $script:GameRoot = $script:GridGame
    Invoke-UiAction 'Refresh state' { Refresh-ManagerView }
    Assert-Equal 'Launch blocked by 4 issue(s).' $script:StatusLabel.Text
    Assert-Equal @('sync') @($script:Calls) 'no error:'

    $script:CatalogUrl = 'file://' + (Join-Path $script:Work 'no-such-catalog.json')
    Invoke-UiAction 'Refresh state' { Refresh-ManagerView }
    Assert-Equal 3 $script:Calls.Count 'calls:'
    Assert-True ($script:Calls[2].StartsWith('error[Refresh state]: ')) $script:Calls[2]
    Assert-Equal 4 $script:Grid.Rows.Count 'rows kept:'
}

Test 'an action started while another runs is dropped: nothing runs, the status stays, the next one runs' {
    $inner = @(
        @{ Name = 'a nested action'; Action = { Invoke-UiAction 'Launch Velquarra' { $script:Calls.Add('second launch') } } }
        @{ Name = 'a nested failing action'; Action = { Invoke-UiAction 'Clean download cache' { throw 'must not run' } } }
    )
    foreach ($case in $inner) {
        Use-ActionRecorders
        $nested = $case.Action
        Invoke-UiAction 'Launch Velquarra' {
            $script:Calls.Add('first launch')
            & $nested
            $script:Calls.Add("status '$($script:StatusLabel.Text)'")
        }
        Assert-Equal @('sync', 'first launch', "status 'Launch Velquarra...'") @($script:Calls) "$($case.Name):"
        Assert-Equal 'Launch Velquarra complete.' $script:StatusLabel.Text "$($case.Name) status:"
        Assert-Equal 0 @($script:LogLines | Where-Object { $_ -like '*Clean download cache*' }).Count "$($case.Name) log:"
    }

    # However the action ends, the next one runs.
    foreach ($ending in @({ }, { throw 'broken' }, { Stop-UserActionNotice 'Nothing to do.' })) {
        Use-ActionRecorders
        Invoke-UiAction 'Check updates' $ending
        Invoke-UiAction 'Refresh state' { $script:Calls.Add('next') }
        Assert-Equal 'next' $script:Calls[$script:Calls.Count - 1] "after { $ending }:"
        Assert-True (-not $script:UiActionRunning) "still running after { $ending }"
    }
    # A failing inputs sync is inside the action too.
    Use-ActionRecorders
    $script:SyncFails = $true
    Invoke-UiAction 'Refresh state' { }
    $script:SyncFails = $false
    Invoke-UiAction 'Refresh state' { $script:Calls.Add('next') }
    Assert-Equal 'next' $script:Calls[$script:Calls.Count - 1] 'after a failed sync:'
}

Remove-Item -Path Function:\Sync-Inputs, Function:\Show-Error -ErrorAction SilentlyContinue
. (Get-WindowScriptDefinitions)

# A game with the runtime and framework installed from the example cache.
function New-InstalledTestGame([string]$Name) {
    $root = New-TestGameRoot (Join-Path $script:Work $Name)
    $cache = Join-Path $script:Work "$Name-cache"
    Copy-Item -Recurse -LiteralPath (Join-Path $script:ExampleCatalogDir 'cache') -Destination $cache
    $catalog = 'file://' + (Join-Path $script:ExampleCatalogDir 'catalog.json')
    $null = Invoke-TestManager @('repair-catalog-url', $root, $catalog, $cache)
    $root
}

Test 'refresh status texts from real launch plans' {
    $catalog = 'file://' + (Join-Path $script:ExampleCatalogDir 'catalog.json')
    $ready = New-InstalledTestGame 'ready-game'
    $warned = New-InstalledTestGame 'warned-game'
    Add-TestLocalFolders $warned
    $cases = @(
        @{ Root = $ready; Want = 'Ready to launch.'; Buttons = @($false, $true, $true) }
        @{ Root = $warned; Want = 'Ready to launch with 2 warning(s).'; Buttons = @($false, $true, $true) }
        # The plan of the grid game: three path checks pass, the runtime's
        # three files and the framework block.
        @{ Root = $script:GridGame; Want = 'Launch blocked by 4 issue(s).'; Buttons = @($true, $false, $false) }
    )
    foreach ($case in $cases) {
        Use-StandInWindow
        $script:CatalogUrl = $catalog
        $script:GameRoot = $case.Root
        Refresh-ManagerView
        Assert-Equal $case.Want $script:StatusLabel.Text "$($case.Root):"
        Assert-Equal $case.Buttons (Get-ButtonStates) "$($case.Root) buttons:"
    }
}

Test 'refresh with a saved game root that no longer exists shows the state the executable gives and says the folder is gone' {
    Use-StandInWindow
    $script:CatalogUrl = $script:SizedCatalogUrl
    $script:GameRoot = Join-Path $script:Work 'gone game [old]'
    Refresh-ManagerView
    $issues = @($script:LaunchPlan.blockingIssues)
    Assert-True ($issues[0] -like 'game root is not present: *') "first issue: $($issues[0])"
    Assert-Equal 7 $issues.Count 'three path issues, three runtime files and the framework:'
    $notice = "Game folder not found: $($script:GameRoot). Use Detect or Browse to select the Velquarra install folder."
    Assert-Equal $notice $script:StatusLabel.Text
    $lines = @($script:LogLines | ForEach-Object { $_ -replace '^\[[^\]]*\] ', '' })
    Assert-Equal @("Launch blocked by $($issues.Count) issue(s).", $notice) $lines 'log:'
    Assert-Equal @('alpha', 'beta') @($script:Grid.Rows | ForEach-Object { $_.Cells['Id'].Value })
    Assert-Equal @($true, $false, $false) (Get-ButtonStates)
}

Test 'refresh with a blank game root loads only the catalog' {
    Use-StandInWindow
    $script:State = $script:GridState
    $script:LaunchPlan = [pscustomobject]@{ ready = $true }
    $script:CatalogUrl = $script:SizedCatalogUrl
    $script:GameRoot = '  '
    Refresh-ManagerView
    Assert-Equal 'Catalog loaded. Select a Velquarra install folder to inspect state.' $script:StatusLabel.Text
    Assert-True ($null -eq $script:State -and $null -eq $script:LaunchPlan) 'state and plan are dropped'
    Assert-Equal @('catalog', 'catalog') @($script:Grid.Rows | ForEach-Object { $_.Cells['Status'].Value })
    Assert-Equal 'UE4SS Runtime: select a game folder and refresh' $script:RuntimeStatusLabel.Text
    Assert-Equal @($false, $false, $false) (Get-ButtonStates)
}

Test 'with a game root the catalog is fetched but parsed only when asked for; without one at once' {
    Use-StandInWindow
    $script:CatalogUrl = $script:SizedCatalogUrl
    $script:GameRoot = $script:GridGame
    Refresh-ManagerView
    Assert-True ($null -eq $script:Catalog) 'the catalog is not parsed with a game root'
    Assert-True ($script:CatalogJson -is [string] -and $script:CatalogJson.Contains('"alpha"')) 'its text is kept'
    Assert-Equal @('alpha', 'beta') @((Get-ManagerCatalog).mods | ForEach-Object { $_.id }) 'parsed when asked for:'
    Assert-True ($null -eq $script:CatalogJson -and $null -ne $script:Catalog) 'parsed once, then kept parsed'
    $script:GameRoot = ''
    Refresh-ManagerView
    Assert-True ($null -eq $script:CatalogJson -and $null -ne $script:Catalog) 'without a game root the catalog is parsed at once'
}

Test 'a failed refresh keeps the rows and the results it had' {
    Use-StandInWindow
    $script:Catalog = $null
    $script:CatalogJson = '{"mods": []}'
    $script:State = $script:GridState
    Populate-ModGrid
    $script:CatalogUrl = 'file://' + (Join-Path $script:Work 'no-such-catalog.json')
    $script:GameRoot = $script:GridGame
    Assert-Throws { Refresh-ManagerView } | Out-Null
    Assert-Equal 4 $script:Grid.Rows.Count 'rows kept:'
    Assert-True ([object]::ReferenceEquals($script:GridState, $script:State)) 'state kept'
    Assert-Equal '{"mods": []}' $script:CatalogJson 'unparsed catalog kept:'
}

# The launch plan runs while the state is parsed: a state that does not parse
# or a plan that fails stops the refresh as the plain order would, with the
# results stored up to there.
Test 'a refresh whose state does not parse or whose plan fails keeps what it had and fails with the message of the failing step' {
    $report = '{"code": "plan-code", "message": "plan broke", "hint": "h", "rollback": ""}'
    $cases = @(
        @{ Name = 'state not JSON'; State = "echo 'not json'"; Plan = "echo '{`"ready`": true}'"; NewState = $false; PlanRuns = $true }
        @{ Name = 'plan fails'; State = "echo '{`"mods`": []}'"; Plan = "echo '$report' >&2; exit 1"; NewState = $true; PlanRuns = $true; Message = "plan-code: plan broke`r`n`r`nHint: h" }
        # The executable is gone before the plan can start.
        @{ Name = 'plan cannot start'; State = "rm -f `"`$0`"; echo '{`"mods`": []}'"; Plan = 'exit 0'; NewState = $true; PlanRuns = $false; Message = 'Manager executable is missing: EXE' }
    )
    foreach ($case in $cases) {
        $dir = New-TestDirectory
        $marker = Join-Path $dir 'plan-ran'
        $exe = Join-Path $dir 'fake-manager'
        [System.IO.File]::WriteAllText($exe, "#!/bin/sh`ncase `"`$1`" in`n  catalog-url) echo '{`"mods`": []}' ;;`n  catalog-state-url) $($case.State) ;;`n  launch-plan-url) sleep 0.2; touch '$marker'; $($case.Plan) ;;`nesac`n")
        & chmod +x $exe
        Use-StandInWindow
        $script:ManagerExe = $exe
        $oldPlan = [pscustomobject]@{ ready = $true }
        $script:State = $script:GridState
        $script:LaunchPlan = $oldPlan
        Populate-ModGrid
        $script:CatalogUrl = 'https://catalog.example.invalid/catalog.json'
        $script:GameRoot = $script:GridGame
        $message = Assert-Throws { Refresh-ManagerView }
        if ($case.ContainsKey('Message')) { Assert-Equal $case.Message.Replace('EXE', $exe) $message "$($case.Name) message:" }
        Assert-Equal $case.PlanRuns (Test-Path -LiteralPath $marker) "$($case.Name): the plan ran to its end before the refresh failed:"
        Assert-Equal $case.NewState (-not [object]::ReferenceEquals($script:GridState, $script:State)) "$($case.Name) new state stored:"
        Assert-True ([object]::ReferenceEquals($oldPlan, $script:LaunchPlan)) "$($case.Name): the plan before is kept"
        Assert-Equal 4 $script:Grid.Rows.Count "$($case.Name) rows kept:"
    }
    $script:ManagerExe = Get-TestManagerExe
}

Remove-Item -Recurse -Force -LiteralPath $script:Work
Complete-Tests
