@echo off
rem MinusGrupy: zbiera pliki potrzebne do zgłoszenia problemu z wtyczką.
rem
rem Uruchom w folderze wtyczki (tam, gdzie leży MinusGrupy.dll):
rem   zglos-problem.cmd [folder_danych [folder_wyniku]]
rem folder_danych: folder danych firmy, w którym leży plik MinusGrupy.lck;
rem bez niego skrypt o niego zapyta (Enter: pomiń; wtedy szuka go w dzienniku).
rem folder_wyniku: gdzie zapisać zgłoszenie; domyślnie pulpit użytkownika,
rem a gdy na pulpicie nie da się zapisać, folder tymczasowy (%TEMP%).
rem
rem Z plików wtyczki.ini bierze tylko sekcję [Parvolen] i tylko klucze, które
rem czyta wtyczka; innych sekcji (ustawień innych wtyczek, haseł) nie kopiuje.
rem
rem Działa w samym cmd.exe, od Windows XP do Windows 11. Gdy jest tar.exe
rem (Windows 10 1803 i nowsze), pakuje zgłoszenie do pliku .zip; w przeciwnym
rem razie zostawia folder. Skrót SHA-256 pliku liczy certutil, o ile jest,
rem wersje plików z ich właściwości odczytuje PowerShell, o ile jest, a wpisy
rem o błędach programu z dziennika zdarzeń systemu wevtutil (Windows Vista
rem i nowsze; w Windows XP go nie ma).
rem Plik jest zapisany w stronie kodowej Windows-1250: na czas pracy skrypt
rem przełącza na nią konsolę, a na koniec przywraca poprzednią.
rem
rem Tekst z plików (ustawienia, dziennik) nigdy nie trafia do wiersza
rem polecenia poza cudzysłowem: zmienne z takim tekstem nie zawierają
rem cudzysłowów (skrypt je usuwa) i stoją zawsze w "...", więc znaki & | < > ^
rem nic nie uruchamiają; ścieżek z * albo ? (nie ma takich plików) skrypt nie
rem używa wcale.
setlocal EnableExtensions DisableDelayedExpansion

set "ZP_CP=0"
for /f "tokens=2 delims=:" %%c in ('chcp') do set "ZP_CP=%%c"
set "ZP_CP=%ZP_CP: =%"
set "ZP_CP=%ZP_CP:.=%"
chcp 1250 >nul 2>&1

rem Folder wtyczki: ten, w którym leży ten skrypt.
set "ZP_PLUGIN=%~dp0"
set "ZP_PLUGIN=%ZP_PLUGIN:~0,-1%"
set "ZP_DLL=%ZP_PLUGIN%\MinusGrupy.dll"
set "ZP_SYS=%SystemRoot%\System32"
for %%i in ("%ZP_PLUGIN%\..") do set "ZP_ABOVE=%%~fi"

set "ZP_ASKED="
set "ZP_DATA_HOW=podany"
set "ZP_DATA=%~1"
if not "%~1"=="" goto :have_data
set "ZP_ASKED=1"
set "ZP_DATA_HOW=wpisany"
echo Zgłoszenie problemu z wtyczką MinusGrupy.
echo Podaj folder danych firmy, w którym leży plik MinusGrupy.lck
set /p "ZP_DATA=(Enter: pomiń): "
:have_data
if defined ZP_DATA set "ZP_DATA=%ZP_DATA:"=%"

rem Gdzie zapisać: podany folder, pulpit albo folder tymczasowy.
set "ZP_OUT=%~2"
if not defined ZP_OUT call :desktop
if not defined ZP_OUT set "ZP_OUT=%TEMP%"
set "ZP_STAMP=%date%_%time%"
set "ZP_STAMP=%ZP_STAMP: =%"
set "ZP_STAMP=%ZP_STAMP:/=-%"
set "ZP_STAMP=%ZP_STAMP:.=-%"
set "ZP_STAMP=%ZP_STAMP:,=-%"
set "ZP_STAMP=%ZP_STAMP::=-%"
call :make_dir
if defined ZP_DIR goto :have_dir
set "ZP_OUT=%TEMP%"
call :make_dir
if defined ZP_DIR goto :have_dir
echo Nie mogę utworzyć folderu na zgłoszenie ani na pulpicie, ani w "%TEMP%".
goto :finish
:have_dir

rem Ustawienia z plików wtyczki.ini obok wtyczki, nad nią, w folderze bieżącym
rem i w folderze Windows, na razie bez zapisu: dzienniki, które wskazują, mogą
rem podać folder danych, gdy nikt go nie podał. Plik w folderze danych
rem przychodzi potem.
set "ZP_QUIET=1"
set "ZP_LOG_N=0"
set "ZP_SHARED_N=0"
set "ZP_PREV_N=0"
set "ZP_INI_SEEN_N=0"
call :ini_places
if defined ZP_DATA goto :data_known
set "ZP_DATA_HOW="
set "ZP_DATA_LOG="
set "ZP_DATA_GONE="
set "ZP_I=0"
:data_from_logs
set /a ZP_I+=1
if %ZP_I% GTR %ZP_LOG_N% goto :data_from_beside
call set "ZP_P=%%ZP_LOG_%ZP_I%%%"
call :data_from_log
if defined ZP_DATA goto :data_known
goto :data_from_logs
:data_from_beside
if %ZP_LOG_N% GTR 0 goto :data_known
set "ZP_P=%ZP_PLUGIN%\MinusGrupy.log"
call :data_from_log
:data_known
set "ZP_QUIET="
set "ZP_LOG_N=0"
set "ZP_SHARED_N=0"
set "ZP_PREV_N=0"
set "ZP_INI_SEEN_N=0"

set "ZP_SUM=%ZP_DIR%\PODSUMOWANIE.txt"
set "ZP_COUNT=0"
> "%ZP_SUM%" echo Zgłoszenie problemu z wtyczką MinusGrupy
>>"%ZP_SUM%" echo Utworzono: %date% %time%
>>"%ZP_SUM%" echo Komputer: "%COMPUTERNAME%", użytkownik: "%USERDOMAIN%\%USERNAME%"
>>"%ZP_SUM%" echo Folder wtyczki: "%ZP_PLUGIN%"
if "%ZP_DATA_HOW%"=="podany" >>"%ZP_SUM%" echo Folder danych: "%ZP_DATA%" - podany przy uruchomieniu
if "%ZP_DATA_HOW%"=="wpisany" >>"%ZP_SUM%" echo Folder danych: "%ZP_DATA%" - wpisany w okno skryptu
if "%ZP_DATA_HOW%"=="z dziennika" >>"%ZP_SUM%" echo Folder danych: "%ZP_DATA%" - folder pliku blokady
if "%ZP_DATA_HOW%"=="z dziennika" >>"%ZP_SUM%" echo   z ostatniego bloku uruchomienia tego komputera w dzienniku "%ZP_DATA_LOG%"
if defined ZP_DATA goto :data_told
if not defined ZP_DATA_GONE >>"%ZP_SUM%" echo Folder danych: nie wiadomo - nie podano go, a dziennik go nie podaje
if not defined ZP_DATA_GONE goto :data_told
>>"%ZP_SUM%" echo Folder danych: nie wiadomo - nie podano go, a folderu pliku blokady z dziennika
>>"%ZP_SUM%" echo   "%ZP_DATA_LOG%" nie ma: "%ZP_DATA_GONE%"
>>"%ZP_SUM%" echo   Folder z polskimi literami w nazwie trzeba podać samemu: skrypt czyta
>>"%ZP_SUM%" echo   dziennik, zapisany w UTF-8, w stronie kodowej Windows-1250.
:data_told
>>"%ZP_SUM%" echo.

call :system
call :settings
call :logs
call :lock_files
call :data_listing
>>"%ZP_SUM%" echo Plik wtyczki MinusGrupy.dll:
call :dll
dir /a "%ZP_PLUGIN%" > "%ZP_DIR%\folder-wtyczki.txt" 2>&1
>>"%ZP_SUM%" echo - spis plików folderu wtyczki: folder-wtyczki.txt
>>"%ZP_SUM%" echo.
call :host
call :events

>>"%ZP_SUM%" echo Niczego innego skrypt nie zbiera.
>>"%ZP_SUM%" echo.
>>"%ZP_SUM%" echo Zebrane pliki (w folderze %ZP_NAME%):
for /r "%ZP_DIR%" %%f in (*) do (
  set "ZP_R=%%f"
  call :listed
)

type "%ZP_SUM%"

rem --- Archiwum, gdy jest tar.exe; inaczej zostaje folder.
set "ZP_RESULT=%ZP_DIR%"
set "ZP_TAR=%ZP_SYS%\tar.exe"
if not exist "%ZP_TAR%" goto :report
"%ZP_TAR%" -a -c -f "%ZP_DIR%.zip" -C "%ZP_OUT%" "%ZP_NAME%" >nul 2>&1
if errorlevel 1 goto :zip_failed
if not exist "%ZP_DIR%.zip" goto :zip_failed
set "ZP_RESULT=%ZP_DIR%.zip"
rd /s /q "%ZP_DIR%" >nul 2>&1
goto :report
:zip_failed
del "%ZP_DIR%.zip" >nul 2>&1

:report
echo.
echo Zebrano pliki do zgłoszenia problemu z wtyczką MinusGrupy
echo (plików: %ZP_COUNT%; co znaleziono, a czego nie, mówi PODSUMOWANIE.txt).
echo Zapisano je w:
echo   "%ZP_RESULT%"
echo Wyślij to serwisantowi razem z opisem, co się stało, z numerem
echo dokumentu i godziną, o której wystąpił problem.

:finish
if defined ZP_ASKED pause
set "ZP_CPN=0"
set /a "ZP_CPN=%ZP_CP%+0" >nul 2>&1
if %ZP_CPN% GTR 0 chcp %ZP_CPN% >nul 2>&1
endlocal
goto :eof


rem ---- Części podsumowania ----------------------------------------------

rem Windows: wersja, odmiana, architektura, strony kodowe.
:system
>>"%ZP_SUM%" echo System:
for /f "delims=" %%v in ('ver') do >>"%ZP_SUM%" echo - %%v
set "ZP_KEY=HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion"
for %%n in (ProductName CSDVersion DisplayVersion ReleaseId CurrentBuildNumber) do call :reg_value "%ZP_KEY%" %%n
>>"%ZP_SUM%" echo - PROCESSOR_ARCHITECTURE: %PROCESSOR_ARCHITECTURE%
if defined PROCESSOR_ARCHITEW6432 >>"%ZP_SUM%" echo - PROCESSOR_ARCHITEW6432: %PROCESSOR_ARCHITEW6432%
set "ZP_KEY=HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage"
>>"%ZP_SUM%" echo - strony kodowe: ACP to strona ANSI, OEMCP to strona OEM:
call :reg_value "%ZP_KEY%" ACP
call :reg_value "%ZP_KEY%" OEMCP
set "ZP_CPN=0"
set /a "ZP_CPN=%ZP_CP%+0" >nul 2>&1
if %ZP_CPN% GTR 0 >>"%ZP_SUM%" echo - strona kodowa konsoli przed uruchomieniem skryptu: %ZP_CPN%
if %ZP_CPN% LEQ 0 >>"%ZP_SUM%" echo - strona kodowa konsoli przed uruchomieniem skryptu: nie wiadomo
>>"%ZP_SUM%" echo.
goto :eof

rem Wartość %2 klucza rejestru %1 jako wiersz podsumowania, gdy jest.
:reg_value
for /f "tokens=1,2,*" %%a in ('reg query "%~1" /v %2 2^>nul') do if /i "%%a"=="%2" >>"%ZP_SUM%" echo - %%a: %%c
goto :eof

rem wtyczki.ini: z każdego pliku tylko sekcja [Parvolen] i klucze wtyczki.
:settings
>>"%ZP_SUM%" echo Ustawienia (wtyczki.ini). Z każdego pliku skrypt bierze tylko sekcję
>>"%ZP_SUM%" echo [Parvolen] i w niej tylko klucze wtyczki: Grupy_minus, Pytaj, Dziennik,
>>"%ZP_SUM%" echo Katalog_wspolny, Blokada_czekaj, Blokada_poprzednia, Magazyny_zapis. Żaden
>>"%ZP_SUM%" echo z nich nie jest hasłem. Innych sekcji i kluczy nie kopiuje.
set "ZP_INI_N=0"
call :ini_places
if not defined ZP_DATA goto :settings_no_data
set "ZP_P=%ZP_DATA%"
set "ZP_WHERE=folder danych"
call :ini
goto :settings_end
:settings_no_data
>>"%ZP_SUM%" echo - folder danych: nie wiadomo, gdzie jest, więc nie wiadomo, czy jest w nim
>>"%ZP_SUM%" echo   plik wtyczki.ini
:settings_end
if "%ZP_INI_N%"=="0" >>"%ZP_SUM%" echo - nie znaleziono pliku wtyczki.ini: ustawień wtyczki nie wiadomo
>>"%ZP_SUM%" echo.
goto :eof

:ini_places
set "ZP_P=%ZP_PLUGIN%"
set "ZP_WHERE=folder wtyczki"
call :ini
set "ZP_P=%ZP_ABOVE%"
set "ZP_WHERE=folder nad folderem wtyczki"
call :ini
set "ZP_P=%CD%"
set "ZP_WHERE=folder bieżący"
call :ini
set "ZP_P=%SystemRoot%"
set "ZP_WHERE=folder Windows"
call :ini
goto :eof

rem Dziennik i jego poprzedni plik, gdziekolwiek wskazuje Dziennik; bez
rem ustawienia MinusGrupy.log obok wtyczki, gdy tam jest.
:logs
>>"%ZP_SUM%" echo Dziennik wtyczki (ustawienie Dziennik):
set "ZP_I=0"
:logs_next
set /a ZP_I+=1
if %ZP_I% GTR %ZP_LOG_N% goto :logs_done
call set "ZP_P=%%ZP_LOG_%ZP_I%%%"
set "ZP_DEST=%ZP_DIR%\dziennik-%ZP_I%"
if "%ZP_LOG_N%"=="1" set "ZP_DEST=%ZP_DIR%\dziennik"
set "ZP_WHAT=dziennik"
call :grab
set "ZP_P=%ZP_P%.1"
set "ZP_WHAT=poprzedni plik dziennika"
call :grab
goto :logs_next
:logs_done
if %ZP_LOG_N% GTR 0 goto :logs_end
if "%ZP_INI_N%"=="0" >>"%ZP_SUM%" echo - nie wiadomo, czy dziennik jest włączony: nie znaleziono pliku wtyczki.ini
if not "%ZP_INI_N%"=="0" >>"%ZP_SUM%" echo - w znalezionych plikach wtyczki.ini nie ma ustawienia Dziennik
set "ZP_P=%ZP_PLUGIN%\MinusGrupy.log"
if not exist "%ZP_P%" goto :logs_end
>>"%ZP_SUM%" echo - obok wtyczki leży jednak plik dziennika; zebrano go:
set "ZP_DEST=%ZP_DIR%\dziennik"
set "ZP_WHAT=dziennik obok wtyczki"
call :grab
set "ZP_P=%ZP_P%.1"
set "ZP_WHAT=poprzedni plik dziennika"
call :grab
:logs_end
>>"%ZP_SUM%" echo.
goto :eof

rem Plik blokady i jego kopie: z folderu danych, z folderów Katalog_wspolny
rem i Blokada_poprzednia, z folderu wtyczki; każdy folder raz.
:lock_files
>>"%ZP_SUM%" echo Plik blokady (MinusGrupy.lck i kopie MinusGrupy.lck.*):
set "ZP_LOCK_SEEN_N=0"
if not defined ZP_DATA goto :lock_files_shared
set "ZP_P=%ZP_DATA%"
set "ZP_DEST=%ZP_DIR%\blokada-folder-danych"
set "ZP_WHAT=folder danych"
call :locks
:lock_files_shared
set "ZP_J=0"
:lock_files_next
set /a ZP_J+=1
if %ZP_J% GTR %ZP_SHARED_N% goto :lock_files_plugin
call set "ZP_P=%%ZP_SHARED_%ZP_J%%%"
set "ZP_DEST=%ZP_DIR%\blokada-katalog-wspolny-%ZP_J%"
if "%ZP_SHARED_N%"=="1" set "ZP_DEST=%ZP_DIR%\blokada-katalog-wspolny"
set "ZP_WHAT=folder z ustawienia Katalog_wspolny"
call :locks
goto :lock_files_next
:lock_files_plugin
set "ZP_J=0"
:lock_files_prev
set /a ZP_J+=1
if %ZP_J% GTR %ZP_PREV_N% goto :lock_files_own
call set "ZP_P=%%ZP_PREV_%ZP_J%%%"
set "ZP_DEST=%ZP_DIR%\blokada-poprzednia-%ZP_J%"
if "%ZP_PREV_N%"=="1" set "ZP_DEST=%ZP_DIR%\blokada-poprzednia"
set "ZP_WHAT=folder z ustawienia Blokada_poprzednia"
call :locks
goto :lock_files_prev
:lock_files_own
set "ZP_P=%ZP_PLUGIN%"
set "ZP_DEST=%ZP_DIR%\blokada-folder-wtyczki"
set "ZP_WHAT=folder wtyczki"
call :locks
>>"%ZP_SUM%" echo.
goto :eof

:data_listing
>>"%ZP_SUM%" echo Folder danych:
if not defined ZP_DATA >>"%ZP_SUM%" echo - nie wiadomo, gdzie jest: spisu plików nie ma
if not defined ZP_DATA goto :data_listing_end
if not exist "%ZP_DATA%\" >>"%ZP_SUM%" echo - nie ma folderu "%ZP_DATA%": spisu plików nie ma
if not exist "%ZP_DATA%\" goto :data_listing_end
dir /a "%ZP_DATA%" > "%ZP_DIR%\folder-danych.txt" 2>&1
>>"%ZP_SUM%" echo - spis plików folderu danych: folder-danych.txt
:data_listing_end
>>"%ZP_SUM%" echo.
goto :eof

rem Program: moduł TALVEN.dll obok wtyczki albo w folderze nad nią, wersje
rem jego i programów .exe z jego folderu (PowerShell).
:host
>>"%ZP_SUM%" echo Program (moduł TALVEN):
set "ZP_HOST="
if exist "%ZP_PLUGIN%\TALVEN.dll" set "ZP_HOST=%ZP_PLUGIN%"
if not defined ZP_HOST if exist "%ZP_ABOVE%\TALVEN.dll" set "ZP_HOST=%ZP_ABOVE%"
if defined ZP_HOST goto :host_found
>>"%ZP_SUM%" echo - nie ma pliku TALVEN.dll ani w folderze wtyczki, ani w folderze nad nim:
>>"%ZP_SUM%" echo   wersji programu nie odczytano; podaj ją z okna informacji o programie
>>"%ZP_SUM%" echo.
goto :eof
:host_found
for %%d in ("%ZP_HOST%\TALVEN.dll") do >>"%ZP_SUM%" echo - "%%~fd" (%%~zd B, %%~td)
set "ZP_VERSION_FILE=%ZP_DIR%\wersja-programu.txt"
set "ZP_PS=%ZP_SYS%\WindowsPowerShell\v1.0\powershell.exe"
if not exist "%ZP_PS%" goto :host_no_version
"%ZP_PS%" -NoProfile -NonInteractive -Command "$d = $env:ZP_HOST; @(Get-Item -LiteralPath (Join-Path $d 'TALVEN.dll')) + @(Get-ChildItem -LiteralPath $d -Filter '*.exe') | ForEach-Object { 'FileVersion: ' + $_.VersionInfo.FileVersion + '; ProductVersion: ' + $_.VersionInfo.ProductVersion + '; ' + $_.Name }" < nul > "%ZP_VERSION_FILE%" 2>&1
set "ZP_HAVE="
for /f "usebackq tokens=1 delims=:" %%v in ("%ZP_VERSION_FILE%") do if "%%v"=="FileVersion" set "ZP_HAVE=1"
if not defined ZP_HAVE goto :host_no_version
>>"%ZP_SUM%" echo - wersje pliku TALVEN.dll i programów .exe z jego folderu: wersja-programu.txt
>>"%ZP_SUM%" echo.
goto :eof
:host_no_version
del "%ZP_VERSION_FILE%" >nul 2>&1
>>"%ZP_SUM%" echo - wersja: nie odczytano, bo nie ma programu PowerShell albo nie zadziałał;
>>"%ZP_SUM%" echo   podaj wersję programu z okna informacji o programie
>>"%ZP_SUM%" echo.
goto :eof

rem Dziennik zdarzeń systemu: błędy programu i wtyczki z dziennika Aplikacja
rem (Application Error, Application Hang), najwyżej 20 ostatnich wpisów, które
rem wymieniają MinusGrupy.dll, TALVEN.dll albo program .exe z folderu modułu
rem TALVEN. Wpisy innych programów nie trafiają do zgłoszenia.
:events
>>"%ZP_SUM%" echo Dziennik zdarzeń systemu (błędy programu i wtyczki):
set "ZP_WEVT=%ZP_SYS%\wevtutil.exe"
if exist "%ZP_WEVT%" goto :events_query
>>"%ZP_SUM%" echo - nie zebrano: nie ma programu wevtutil, np. w Windows XP. Otwórz Podgląd
>>"%ZP_SUM%" echo   zdarzeń ^(eventvwr^), dziennik Aplikacja, i przepisz wpisy Application Error
>>"%ZP_SUM%" echo   albo Application Hang, które wymieniają program albo MinusGrupy.dll
>>"%ZP_SUM%" echo.
goto :eof
:events_query
set "ZP_NAMES=Data='MinusGrupy.dll' or Data='TALVEN.dll'"
if defined ZP_HOST for %%e in ("%ZP_HOST%\*.exe") do (
  set "ZP_X=%%~nxe"
  call :event_name
)
set "ZP_Q=*[System[Provider[@Name='Application Error' or @Name='Application Hang']] and EventData[%ZP_NAMES%]]"
set "ZP_EVENTS=%ZP_DIR%\zdarzenia-systemu.txt"
"%ZP_WEVT%" qe Application /rd:true /c:20 /f:text "/q:%ZP_Q%" < nul > "%ZP_EVENTS%" 2>&1
for %%e in ("%ZP_EVENTS%") do if %%~ze==0 del "%ZP_EVENTS%" >nul 2>&1
if exist "%ZP_EVENTS%" >>"%ZP_SUM%" echo - wpisy albo odpowiedź programu wevtutil: zdarzenia-systemu.txt
if not exist "%ZP_EVENTS%" >>"%ZP_SUM%" echo - w dzienniku Aplikacja nie ma takich wpisów
>>"%ZP_SUM%" echo.
goto :eof

rem Nazwa programu ZP_X do zapytania, o ile ma tylko litery ASCII, cyfry, . _ -
rem (inna mogłaby zmienić zapytanie).
:event_name
set "ZP_E=%ZP_X%"
for %%d in (a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5 6 7 8 9 . _ -) do if defined ZP_X call set "ZP_X=%%ZP_X:%%d=%%"
if defined ZP_X goto :eof
set "ZP_NAMES=%ZP_NAMES% or Data='%ZP_E%'"
goto :eof


rem ---- Podprogramy -------------------------------------------------------
rem Ścieżki, nazwy plików i wiersze plików przechodzą między nimi
rem w zmiennych (ZP_P i inne), nigdy jako argumenty "call", które cmd rozwija
rem drugi raz.

rem Pulpit użytkownika: z rejestru, a gdy go tam nie ma, %USERPROFILE%\Desktop.
:desktop
set "ZP_KEY=HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders"
for /f "tokens=1,2,*" %%a in ('reg query "%ZP_KEY%" /v Desktop 2^>nul') do if /i "%%a"=="Desktop" set "ZP_OUT=%%c"
if not defined ZP_OUT if exist "%USERPROFILE%\Desktop\" set "ZP_OUT=%USERPROFILE%\Desktop"
goto :eof

rem Nowy folder zgłoszenia w %ZP_OUT%: MinusGrupy-zgloszenie-<data i czas>,
rem z dopiskiem -2, -3... gdy taki już jest. ZP_DIR puste, gdy się nie udało.
:make_dir
set "ZP_DIR="
set "ZP_NAME=MinusGrupy-zgloszenie-%ZP_STAMP%"
set "ZP_N=1"
:make_dir_name
if not exist "%ZP_OUT%\%ZP_NAME%" if not exist "%ZP_OUT%\%ZP_NAME%.zip" goto :make_dir_md
set /a ZP_N+=1
if %ZP_N% GTR 99 goto :eof
set "ZP_NAME=MinusGrupy-zgloszenie-%ZP_STAMP%-%ZP_N%"
goto :make_dir_name
:make_dir_md
md "%ZP_OUT%\%ZP_NAME%" >nul 2>&1
if exist "%ZP_OUT%\%ZP_NAME%\" set "ZP_DIR=%ZP_OUT%\%ZP_NAME%"
goto :eof

rem Pełna ścieżka ZP_P, bez ukośnika na końcu (poza "C:\"), w ZP_F.
:full
for %%i in ("%ZP_P%") do set "ZP_F=%%~fi"
if "%ZP_F:~-1%"=="\" if not "%ZP_F:~-2%"==":\" set "ZP_F=%ZP_F:~0,-1%"
goto :eof

rem Czy ZP_F jest już na liście %1 (ZP_%1_1 ... ZP_%1_N)? ZP_WAS niepuste,
rem gdy tak; w przeciwnym razie dopisuje go do listy.
:seen
set "ZP_WAS="
set "ZP_S=0"
:seen_next
set /a ZP_S+=1
call set "ZP_Q=%%ZP_%1_N%%"
if %ZP_S% GTR %ZP_Q% goto :seen_add
call set "ZP_Q=%%ZP_%1_%ZP_S%%%"
if /i "%ZP_Q%"=="%ZP_F%" set "ZP_WAS=1"
if defined ZP_WAS goto :eof
goto :seen_next
:seen_add
set /a ZP_%1_N+=1
call set "ZP_%1_%%ZP_%1_N%%=%%ZP_F%%"
goto :eof

rem wtyczki.ini w folderze ZP_P (opis: ZP_WHERE). Bez ZP_QUIET: wyciąg
rem z sekcji [Parvolen] do ustawienia-N\wtyczki.ini i wiersze podsumowania.
rem Zawsze: ścieżki z Dziennik i Katalog_wspolny na listach LOG i SHARED.
:ini
call :full
set "ZP_INI=%ZP_F%\wtyczki.ini"
if exist "%ZP_INI%" goto :ini_found
if defined ZP_QUIET goto :eof
if "%ZP_WHERE%"=="folder danych" >>"%ZP_SUM%" echo - %ZP_WHERE%: nie ma pliku "%ZP_INI%"
goto :eof
:ini_found
set "ZP_F=%ZP_INI%"
call :seen INI_SEEN
if defined ZP_WAS goto :eof
set "ZP_X=nul"
if defined ZP_QUIET goto :ini_read
set /a ZP_INI_N+=1
set /a ZP_COUNT+=1
md "%ZP_DIR%\ustawienia-%ZP_INI_N%" >nul 2>&1
set "ZP_X=%ZP_DIR%\ustawienia-%ZP_INI_N%\wtyczki.ini"
> "%ZP_X%" echo ; Wyciąg z pliku wtyczki.ini: sekcja [Parvolen], w niej tylko klucze wtyczki.
>>"%ZP_X%" echo ; Inne sekcje i klucze pominięto.
for %%d in ("%ZP_INI%") do >>"%ZP_SUM%" echo - %ZP_WHERE%: "%ZP_INI%" (%%~zd B, %%~td)
:ini_read
set "ZP_SECTION="
set "ZP_KEYS="
set "ZP_OTHER_KEYS=0"
set "ZP_OTHER_SECTIONS=0"
set "ZP_OUTSIDE=0"
for /f "usebackq tokens=1,* delims==" %%a in ("%ZP_INI%") do (
  set "ZP_K=%%a"
  set "ZP_V=%%b"
  call :ini_line
  if defined ZP_EMIT_SECTION >>"%ZP_X%" echo [Parvolen]
  if defined ZP_EMIT >>"%ZP_X%" echo %%a=%%b
)
if defined ZP_QUIET goto :eof
if defined ZP_KEYS >>"%ZP_SUM%" echo   wzięto: ustawienia-%ZP_INI_N%\wtyczki.ini, klucze: %ZP_KEYS:~2%
if not defined ZP_KEYS >>"%ZP_SUM%" echo   wzięto: ustawienia-%ZP_INI_N%\wtyczki.ini, bez kluczy wtyczki
>>"%ZP_SUM%" echo   pominięto: innych sekcji %ZP_OTHER_SECTIONS%, wierszy przed pierwszą sekcją %ZP_OUTSIDE%,
>>"%ZP_SUM%" echo   innych kluczy sekcji [Parvolen] %ZP_OTHER_KEYS%
goto :eof

rem Jeden wiersz wtyczki.ini: ZP_K to tekst przed pierwszym "=", ZP_V po nim.
rem Ustawia ZP_EMIT (wiersz klucza wtyczki) i ZP_EMIT_SECTION (nagłówek
rem [Parvolen]) dla pętli, która go przeczytała.
:ini_line
set "ZP_EMIT="
set "ZP_EMIT_SECTION="
if not defined ZP_K goto :eof
set "ZP_K=%ZP_K:"=%"
if not defined ZP_K goto :eof
set "ZP_K=%ZP_K:	= %"
:ini_trim_key
if not defined ZP_K goto :eof
if "%ZP_K:~-1%"==" " set "ZP_K=%ZP_K:~0,-1%" & goto :ini_trim_key
:ini_trim_key_front
if "%ZP_K:~0,1%"==" " set "ZP_K=%ZP_K:~1%" & goto :ini_trim_key_front
if "%ZP_K:~0,1%"=="[" goto :ini_section
if "%ZP_K:~0,1%"==";" goto :eof
if not defined ZP_SECTION set /a ZP_OUTSIDE+=1
if not defined ZP_SECTION goto :eof
if not "%ZP_SECTION%"=="Parvolen" goto :eof
set "ZP_KNOWN="
for %%n in (Grupy_minus Pytaj Dziennik Katalog_wspolny Blokada_czekaj Blokada_poprzednia Magazyny_zapis) do if /i "%ZP_K%"=="%%n" set "ZP_KNOWN=%%n"
if not defined ZP_KNOWN set /a ZP_OTHER_KEYS+=1
if not defined ZP_KNOWN goto :eof
if not defined ZP_QUIET set "ZP_EMIT=1"
set "ZP_KEYS=%ZP_KEYS%, %ZP_KNOWN%"
if "%ZP_KNOWN%"=="Dziennik" goto :ini_path
if "%ZP_KNOWN%"=="Katalog_wspolny" goto :ini_path
if "%ZP_KNOWN%"=="Blokada_poprzednia" goto :ini_path
goto :eof
:ini_section
set "ZP_SECTION=-"
set "ZP_S="
for /f "tokens=1 delims=[]" %%s in ("%ZP_K%") do set "ZP_S=%%s"
if defined ZP_S call :ini_section_name
if /i "%ZP_S%"=="Parvolen" set "ZP_SECTION=Parvolen"
if "%ZP_SECTION%"=="Parvolen" if not defined ZP_QUIET set "ZP_EMIT_SECTION=1"
if not "%ZP_SECTION%"=="Parvolen" set /a ZP_OTHER_SECTIONS+=1
goto :eof
:ini_section_name
if "%ZP_S:~-1%"==" " set "ZP_S=%ZP_S:~0,-1%" & goto :ini_section_name
:ini_section_name_front
if "%ZP_S:~0,1%"==" " set "ZP_S=%ZP_S:~1%" & goto :ini_section_name_front
goto :eof

rem Wartość Dziennik, Katalog_wspolny albo Blokada_poprzednia jako ścieżka: bez
rem cudzysłowów i odstępów po bokach; bez litery dysku i "\" na początku leży
rem w folderze wtyczki (Blokada_poprzednia taka nic nie znaczy). Ścieżki z * albo
rem ? pomija (nie wskazują pliku, a wskazałyby ich wiele); w Blokada_poprzednia
rem wtyczka zapisuje % jako *, a takiej ścieżki skrypt nie odtworzy.
:ini_path
if not defined ZP_V goto :eof
set "ZP_V=%ZP_V:"=%"
if not defined ZP_V goto :eof
set "ZP_V=%ZP_V:	= %"
:ini_trim_value
if not defined ZP_V goto :eof
if "%ZP_V:~0,1%"==" " set "ZP_V=%ZP_V:~1%" & goto :ini_trim_value
:ini_trim_value_end
if "%ZP_V:~-1%"==" " set "ZP_V=%ZP_V:~0,-1%" & goto :ini_trim_value_end
set "ZP_T=%ZP_V:?=%"
if not "%ZP_T%"=="%ZP_V%" goto :ini_path_wild
set "ZP_T=%ZP_V:**=%"
if not "%ZP_T%"=="%ZP_V%" goto :ini_path_wild
set "ZP_P=%ZP_V%"
if "%ZP_V:~1,1%"==":" goto :ini_path_set
if "%ZP_V:~0,1%"=="\" goto :ini_path_set
if "%ZP_KNOWN%"=="Blokada_poprzednia" goto :eof
set "ZP_P=%ZP_PLUGIN%\%ZP_V%"
:ini_path_set
set "ZP_F=%ZP_P%"
if "%ZP_KNOWN%"=="Dziennik" call :seen LOG
if "%ZP_KNOWN%"=="Katalog_wspolny" call :seen SHARED
if not "%ZP_KNOWN%"=="Blokada_poprzednia" goto :eof
for %%i in ("%ZP_P%") do set "ZP_F=%%~dpi"
set "ZP_F=%ZP_F:~0,-1%"
call :seen PREV
goto :eof
:ini_path_wild
if defined ZP_QUIET goto :eof
if "%ZP_KNOWN%"=="Blokada_poprzednia" goto :ini_path_percent
>>"%ZP_SUM%" echo   %ZP_KNOWN%: ścieżka z * albo ? nie wskazuje pliku, pominięto: "%ZP_V%"
goto :eof
:ini_path_percent
>>"%ZP_SUM%" echo   Blokada_poprzednia: w ścieżce jest * (tak wtyczka zapisuje znak %%) albo ?;
>>"%ZP_SUM%" echo   plików blokady z tego folderu skrypt nie zbierze: "%ZP_V%"
goto :eof

rem Folder danych z dziennika ZP_P albo jego pliku .1: folder pliku blokady
rem z ostatniego wiersza "plik blokady: ... (w folderze danych)" w bloku tego
rem komputera (kilka stanowisk może pisać do jednego dziennika). Nagłówek
rem bloku: "=== data godzina | komputer NAZWA | ...", w pierwszym wierszu pliku
rem po znaku BOM (tu w stronie 1250). Ustawia ZP_DATA.
:data_from_log
call :data_from_log_file
if not exist "%ZP_P%" goto :eof
rem Dwa przejścia z tym samym podziałem wiersza na słowa: pierwsze zaznacza,
rem które z kolei wiersze "plik blokady:" leżą w blokach tego komputera,
rem drugie bierze z nich ścieżkę (resztę wiersza po dwóch słowach).
setlocal
set "ZP_LL="
set "ZP_HEAD="
set "ZP_K=0"
for /f "usebackq tokens=1,2,6,7 delims=:| " %%a in ("%ZP_P%") do (
  if "%%a"=="===" set "ZP_HEAD="
  if "%%a"=="ď»ż===" set "ZP_HEAD="
  if "%%a"=="===" if "%%c"=="komputer" set "ZP_HEAD=%%d"
  if "%%a"=="ď»ż===" if "%%c"=="komputer" set "ZP_HEAD=%%d"
  if "%%a"=="plik" if "%%b"=="blokady" call :lock_seen
)
set "ZP_K=0"
for /f "usebackq tokens=1,2,* delims=:| " %%a in ("%ZP_P%") do (
  if "%%a"=="plik" if "%%b"=="blokady" set "ZP_LINE=%%c"
  if "%%a"=="plik" if "%%b"=="blokady" call :lock_line
)
endlocal & set "ZP_LL=%ZP_LL%"
if not defined ZP_LL goto :eof
for %%i in ("%ZP_LL%") do set "ZP_T=%%~dpi"
set "ZP_T=%ZP_T:~0,-1%"
set "ZP_DATA_LOG=%ZP_P%"
if not exist "%ZP_T%\" set "ZP_DATA_GONE=%ZP_T%"
if not exist "%ZP_T%\" goto :eof
set "ZP_DATA=%ZP_T%"
set "ZP_DATA_HOW=z dziennika"
goto :eof

rem Kolejny wiersz "plik blokady:" w bloku komputera ZP_HEAD: ZP_MINE_<numer>
rem niepuste, gdy to ten komputer.
:lock_seen
set /a ZP_K+=1
if not defined ZP_HEAD goto :eof
set "ZP_T=%ZP_HEAD:"=%"
if /i "%ZP_T%"=="%COMPUTERNAME%" set "ZP_MINE_%ZP_K%=1"
goto :eof

rem Ścieżka ZP_LINE z kolejnego wiersza "plik blokady:": ZP_LL, gdy to wiersz
rem bloku tego komputera i plik leży w folderze danych.
:lock_line
set /a ZP_K+=1
if not defined ZP_MINE_%ZP_K% goto :eof
if not defined ZP_LINE goto :eof
set "ZP_T=%ZP_LINE:"=%"
if not defined ZP_T goto :eof
set "ZP_U=%ZP_T: (w folderze danych)=%"
if "%ZP_U%"=="%ZP_T%" goto :eof
if not defined ZP_U goto :eof
set "ZP_T=%ZP_U:?=%"
if not "%ZP_T%"=="%ZP_U%" goto :eof
set "ZP_T=%ZP_U:**=%"
if not "%ZP_T%"=="%ZP_U%" goto :eof
set "ZP_LL=%ZP_U%"
goto :eof

rem Plik blokady i jego kopie z folderu ZP_P do ZP_DEST (opis: ZP_WHAT),
rem każdy folder raz.
:locks
call :full
call :seen LOCK_SEEN
if defined ZP_WAS goto :eof
if exist "%ZP_F%\" goto :locks_folder
>>"%ZP_SUM%" echo - %ZP_WHAT%: nie ma folderu "%ZP_F%"
goto :eof
:locks_folder
set "ZP_LOCKS=%ZP_F%"
set "ZP_P=%ZP_LOCKS%\MinusGrupy.lck"
call :grab
rem Wzorzec bez cudzysłowu, w samym folderze: tak "for" znajduje pliki
rem wszędzie, także w Wine.
set "ZP_WHAT=%ZP_WHAT%, kopia"
ver >nul
pushd "%ZP_LOCKS%" >nul 2>&1
if errorlevel 1 goto :eof
for %%f in (MinusGrupy.lck.*) do (
  set "ZP_NX=%%~nxf"
  call :grab_copy_of
)
popd
goto :eof
:grab_copy_of
if /i "%ZP_NX%"=="MinusGrupy.lck" goto :eof
set "ZP_P=%ZP_LOCKS%\%ZP_NX%"
call :grab
goto :eof

rem Kopia pliku ZP_P do folderu ZP_DEST (opis: ZP_WHAT), z wierszem
rem podsumowania. Plik otwarty przez program kopiuje "type", gdy "copy" zawiedzie.
:grab
if exist "%ZP_P%" goto :grab_copy
>>"%ZP_SUM%" echo - %ZP_WHAT%: nie ma pliku "%ZP_P%"
goto :eof
:grab_copy
for %%i in ("%ZP_P%") do set "ZP_TO=%ZP_DEST%\%%~nxi"
if not exist "%ZP_DEST%\" md "%ZP_DEST%" >nul 2>&1
copy /y "%ZP_P%" "%ZP_TO%" >nul 2>&1
if not errorlevel 1 goto :grab_done
type "%ZP_P%" > "%ZP_TO%" 2>nul
if not errorlevel 1 goto :grab_done
del "%ZP_TO%" >nul 2>&1
>>"%ZP_SUM%" echo - %ZP_WHAT%: nie udało się skopiować pliku "%ZP_P%"
goto :eof
:grab_done
set /a ZP_COUNT+=1
for %%i in ("%ZP_P%") do >>"%ZP_SUM%" echo - %ZP_WHAT%: "%ZP_P%" (%%~zi B, %%~ti)
goto :eof

rem MinusGrupy.dll: rozmiar, data, skrót SHA-256 (certutil), wersja (PowerShell).
:dll
if exist "%ZP_DLL%" goto :dll_found
>>"%ZP_SUM%" echo - nie ma pliku "%ZP_DLL%"
goto :eof
:dll_found
for %%d in ("%ZP_DLL%") do >>"%ZP_SUM%" echo - "%%~fd" (%%~zd B, %%~td)
set "ZP_HASH="
set "ZP_HASH_FILE=%ZP_DIR%\sha256-MinusGrupy.dll.txt"
if not exist "%ZP_SYS%\certutil.exe" goto :dll_no_certutil
"%ZP_SYS%\certutil.exe" -hashfile "%ZP_DLL%" SHA256 > "%ZP_HASH_FILE%" 2>&1
for /f "usebackq delims=" %%h in ("%ZP_HASH_FILE%") do (
  set "ZP_H=%%h"
  call :hash_line
)
if not defined ZP_HASH goto :dll_no_hash
>>"%ZP_SUM%" echo - SHA-256: %ZP_HASH%
goto :dll_version
:dll_no_hash
for %%h in ("%ZP_HASH_FILE%") do if %%~zh==0 del "%ZP_HASH_FILE%" >nul 2>&1
if not exist "%ZP_HASH_FILE%" >>"%ZP_SUM%" echo - SHA-256: nie policzono, bo certutil nic nie odpowiedział
if not exist "%ZP_HASH_FILE%" goto :dll_version
>>"%ZP_SUM%" echo - SHA-256: nie policzono; odpowiedź programu certutil jest w pliku
>>"%ZP_SUM%" echo   sha256-MinusGrupy.dll.txt
goto :dll_version
:dll_no_certutil
>>"%ZP_SUM%" echo - SHA-256: nie policzono, bo nie ma programu certutil, np. w Windows XP
:dll_version
set "ZP_PS=%ZP_SYS%\WindowsPowerShell\v1.0\powershell.exe"
set "ZP_VERSION_FILE=%ZP_DIR%\wersja-MinusGrupy.dll.txt"
if not exist "%ZP_PS%" goto :dll_no_version
"%ZP_PS%" -NoProfile -NonInteractive -Command "$v = (Get-Item -LiteralPath $env:ZP_DLL).VersionInfo; 'FileVersion: ' + $v.FileVersion; 'ProductVersion: ' + $v.ProductVersion; 'Comments: ' + $v.Comments; 'PrivateBuild: ' + $v.PrivateBuild" < nul > "%ZP_VERSION_FILE%" 2>&1
set "ZP_HAVE="
for /f "usebackq tokens=1 delims=:" %%v in ("%ZP_VERSION_FILE%") do if "%%v"=="ProductVersion" set "ZP_HAVE=1"
if not defined ZP_HAVE goto :dll_no_version
for /f "usebackq delims=" %%v in ("%ZP_VERSION_FILE%") do >>"%ZP_SUM%" echo - %%v
goto :eof
:dll_no_version
del "%ZP_VERSION_FILE%" >nul 2>&1
>>"%ZP_SUM%" echo - wersja: nie odczytano, bo nie ma programu PowerShell albo nie zadziałał;
>>"%ZP_SUM%" echo   podaj wersję z właściwości pliku MinusGrupy.dll: karta Szczegóły,
>>"%ZP_SUM%" echo   pole "Wersja produktu", a w Windows XP karta Wersja, pole "Komentarze"
goto :eof

rem Wiersz ZP_H odpowiedzi certutil: skrót to 64 cyfry szesnastkowe (Windows 7
rem rozdziela je spacjami). Ustawia ZP_HASH; "findstr" tu nie służy, bo
rem w Wine nie działa.
:hash_line
if not defined ZP_H goto :eof
set "ZP_H=%ZP_H:"=%"
if not defined ZP_H goto :eof
set "ZP_H=%ZP_H: =%"
if not defined ZP_H goto :eof
if "%ZP_H:~63,1%"=="" goto :eof
if not "%ZP_H:~64,1%"=="" goto :eof
set "ZP_X=%ZP_H%"
for %%d in (0 1 2 3 4 5 6 7 8 9 a b c d e f) do if defined ZP_X call set "ZP_X=%%ZP_X:%%d=%%"
if defined ZP_X goto :eof
set "ZP_HASH=%ZP_H%"
goto :eof

rem Jeden wiersz spisu zebranych plików: ścieżka ZP_R względem folderu
rem zgłoszenia, wypisana przez zmienną "for" (nazwa pliku może mieć & albo ^).
:listed
call set "ZP_R=%%ZP_R:*%ZP_NAME%\=%%"
if /i "%ZP_R%"=="PODSUMOWANIE.txt" goto :eof
for %%r in ("%ZP_R%") do >>"%ZP_SUM%" echo   %%~r
goto :eof
