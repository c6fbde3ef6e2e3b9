@echo off
rem MinusGrupy: zbiera pliki potrzebne do zgłoszenia problemu z wtyczką.
rem
rem Uruchom w folderze wtyczki (tam, gdzie leży MinusGrupy.dll):
rem   zglos-problem.cmd [folder_danych [folder_wyniku]]
rem folder_danych: folder danych firmy, w którym leży plik MinusGrupy.lck;
rem bez niego skrypt o niego zapyta (Enter: pomiń).
rem folder_wyniku: gdzie zapisać zgłoszenie; domyślnie pulpit użytkownika,
rem a gdy na pulpicie nie da się zapisać, folder tymczasowy (%TEMP%).
rem
rem Działa w samym cmd.exe, od Windows XP do Windows 11. Gdy jest tar.exe
rem (Windows 10 1803 i nowsze), pakuje zgłoszenie do pliku .zip; w przeciwnym
rem razie zostawia folder. Skrót SHA-256 pliku liczy certutil, o ile jest,
rem a wersję z właściwości pliku odczytuje PowerShell, o ile jest.
rem Plik jest zapisany w stronie kodowej Windows-1250: na czas pracy skrypt
rem przełącza na nią konsolę, a na koniec przywraca poprzednią.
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

set "ZP_ASKED="
set "ZP_DATA=%~1"
if not "%~1"=="" goto :have_data
set "ZP_ASKED=1"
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

set "ZP_SUM=%ZP_DIR%\PODSUMOWANIE.txt"
set "ZP_COUNT=0"
> "%ZP_SUM%" echo Zgłoszenie problemu z wtyczką MinusGrupy
>>"%ZP_SUM%" echo Utworzono: %date% %time%
>>"%ZP_SUM%" echo Komputer: %COMPUTERNAME%, użytkownik: %USERDOMAIN%\%USERNAME%
>>"%ZP_SUM%" echo Folder wtyczki: "%ZP_PLUGIN%"
if defined ZP_DATA >>"%ZP_SUM%" echo Folder danych: "%ZP_DATA%"
if not defined ZP_DATA >>"%ZP_SUM%" echo Folder danych: nie podano
>>"%ZP_SUM%" echo.

rem --- Ustawienia: wtyczki.ini z folderu wtyczki, folderu nad nim, folderu
rem bieżącego i folderu Windows (każdy znaleziony plik raz).
>>"%ZP_SUM%" echo Ustawienia (wtyczki.ini):
set "ZP_INI_SEEN=|"
set "ZP_LOG="
set "ZP_SHARED="
set "ZP_INI_N=0"
call :ini "%ZP_PLUGIN%" "folder wtyczki"
call :ini "%ZP_PLUGIN%\.." "folder nad folderem wtyczki"
call :ini "%CD%" "folder bieżący"
call :ini "%SystemRoot%" "folder Windows"
if "%ZP_INI_N%"=="0" >>"%ZP_SUM%" echo - nie znaleziono pliku wtyczki.ini
>>"%ZP_SUM%" echo.

rem --- Plik blokady i jego kopie.
>>"%ZP_SUM%" echo Plik blokady (MinusGrupy.lck i kopie MinusGrupy.lck.*):
set "ZP_LOCK_SEEN=|"
if defined ZP_DATA call :locks "%ZP_DATA%" "blokada-folder-danych" "folder danych"
if defined ZP_SHARED call :locks "%ZP_SHARED%" "blokada-katalog-wspolny" "folder z ustawienia Katalog_wspolny"
call :locks "%ZP_PLUGIN%" "blokada-folder-wtyczki" "folder wtyczki"
>>"%ZP_SUM%" echo.

rem --- Dziennik wtyczki i poprzedni plik dziennika.
>>"%ZP_SUM%" echo Dziennik wtyczki (ustawienie Dziennik):
if not defined ZP_LOG >>"%ZP_SUM%" echo - dziennik jest wyłączony: nie ma ustawienia Dziennik
if defined ZP_LOG call :grab "%ZP_LOG%" "%ZP_DIR%\dziennik" "dziennik"
if defined ZP_LOG call :grab "%ZP_LOG%.1" "%ZP_DIR%\dziennik" "poprzedni plik dziennika"
>>"%ZP_SUM%" echo.

rem --- Plik wtyczki: rozmiar, data, skrót SHA-256, wersja; spis folderu.
>>"%ZP_SUM%" echo Plik wtyczki MinusGrupy.dll:
call :dll
dir /a "%ZP_PLUGIN%" > "%ZP_DIR%\folder-wtyczki.txt" 2>&1
>>"%ZP_SUM%" echo - spis plików folderu wtyczki: folder-wtyczki.txt
>>"%ZP_SUM%" echo.

>>"%ZP_SUM%" echo Zebrane pliki (w folderze %ZP_NAME%):
for /r "%ZP_DIR%" %%f in (*) do call :listed "%%f"

type "%ZP_SUM%"

rem --- Archiwum, gdy jest tar.exe; inaczej zostaje folder.
set "ZP_RESULT=%ZP_DIR%"
set "ZP_TAR=%SystemRoot%\System32\tar.exe"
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


rem ---- Podprogramy -------------------------------------------------------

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

rem Pełna ścieżka folderu, bez ukośnika na końcu: %1 folder, %2 zmienna.
:full
set "%~2=%~f1"
if "%~f1"=="%~d1\" goto :eof
for %%i in ("%~f1\.") do set "%~2=%%~fi"
goto :eof

rem Ścieżka z ustawienia: bez litery dysku i ukośnika na początku leży
rem w folderze wtyczki. %1 wartość, %2 zmienna.
:setting_path
set "ZP_P=%~1"
if "%ZP_P:~1,1%"==":" goto :setting_path_set
if "%ZP_P:~0,1%"=="\" goto :setting_path_set
set "ZP_P=%ZP_PLUGIN%\%ZP_P%"
:setting_path_set
set "%~2=%ZP_P%"
goto :eof

rem wtyczki.ini w folderze %1 (opis: %2): kopia i ustawienia z [Parvolen].
:ini
call :full "%~1" ZP_F
if not exist "%ZP_F%\wtyczki.ini" goto :eof
call :seen ZP_INI_SEEN
if defined ZP_WAS goto :eof
set /a ZP_INI_N+=1
set "ZP_INI_DEST=%ZP_DIR%\ustawienia-%ZP_INI_N%"
call :grab "%ZP_F%\wtyczki.ini" "%ZP_INI_DEST%" "%~2"
set "ZP_SECTION="
for /f "usebackq tokens=1,* delims==" %%a in ("%ZP_F%\wtyczki.ini") do call :ini_line "%%a" "%%b"
goto :eof

rem Jeden wiersz wtyczki.ini: %1 klucz albo [sekcja], %2 wartość.
:ini_line
set "ZP_K=%~1"
set "ZP_V=%~2"
:ini_trim_key
if not defined ZP_K goto :eof
if "%ZP_K:~-1%"==" " set "ZP_K=%ZP_K:~0,-1%" & goto :ini_trim_key
:ini_trim_key_front
if "%ZP_K:~0,1%"==" " set "ZP_K=%ZP_K:~1%" & goto :ini_trim_key_front
if "%ZP_K:~0,1%"=="[" set "ZP_SECTION=%ZP_K%" & goto :eof
if /i not "%ZP_SECTION%"=="[Parvolen]" goto :eof
if not defined ZP_V goto :eof
set "ZP_V=%ZP_V:"=%"
:ini_trim_value
if not defined ZP_V goto :eof
if "%ZP_V:~0,1%"==" " set "ZP_V=%ZP_V:~1%" & goto :ini_trim_value
:ini_trim_value_end
if "%ZP_V:~-1%"==" " set "ZP_V=%ZP_V:~0,-1%" & goto :ini_trim_value_end
if /i "%ZP_K%"=="Dziennik" if not defined ZP_LOG call :setting_path "%ZP_V%" ZP_LOG
if /i "%ZP_K%"=="Katalog_wspolny" if not defined ZP_SHARED call :setting_path "%ZP_V%" ZP_SHARED
goto :eof

rem Plik blokady i jego kopie z folderu %1 do %2 (opis: %3), każdy folder raz.
:locks
call :full "%~1" ZP_F
call :seen ZP_LOCK_SEEN
if defined ZP_WAS goto :eof
if exist "%ZP_F%\" goto :locks_folder
>>"%ZP_SUM%" echo - %~3: nie ma folderu "%ZP_F%"
goto :eof
:locks_folder
call :grab "%ZP_F%\MinusGrupy.lck" "%ZP_DIR%\%~2" "%~3"
rem Wzorzec bez cudzysłowu, w samym folderze: tak "for" znajduje pliki
rem wszędzie, także w Wine.
ver >nul
pushd "%ZP_F%" >nul 2>&1
if errorlevel 1 goto :eof
for %%f in (MinusGrupy.lck.*) do if /i not "%%~nxf"=="MinusGrupy.lck" call :grab "%%~ff" "%ZP_DIR%\%~2" "%~3, kopia"
popd
goto :eof

rem Czy folder ZP_F jest już na liście %1 (ścieżki rozdzielone "|")?
rem ZP_WAS niepuste, gdy tak; w przeciwnym razie dopisuje go do listy.
:seen
call set "ZP_L=%%%~1%%"
call set "ZP_T=%%ZP_L:|%ZP_F%|=%%"
set "ZP_WAS="
if not "%ZP_T%"=="%ZP_L%" set "ZP_WAS=1"
if not defined ZP_WAS set "%~1=%ZP_L%%ZP_F%|"
goto :eof

rem Kopia pliku %1 do folderu %2 (opis: %3), z wierszem podsumowania.
rem Plik otwarty przez program kopiuje "type", gdy "copy" zawiedzie.
:grab
if exist "%~1" goto :grab_copy
>>"%ZP_SUM%" echo - %~3: nie ma pliku "%~1"
goto :eof
:grab_copy
if not exist "%~2\" md "%~2" >nul 2>&1
copy /y "%~1" "%~2\%~nx1" >nul 2>&1
if not errorlevel 1 goto :grab_done
type "%~1" > "%~2\%~nx1" 2>nul
if not errorlevel 1 goto :grab_done
del "%~2\%~nx1" >nul 2>&1
>>"%ZP_SUM%" echo - %~3: nie udało się skopiować pliku "%~1"
goto :eof
:grab_done
set /a ZP_COUNT+=1
>>"%ZP_SUM%" echo - %~3: "%~1" (%~z1 B, %~t1)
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
if not exist "%SystemRoot%\System32\certutil.exe" goto :dll_no_certutil
"%SystemRoot%\System32\certutil.exe" -hashfile "%ZP_DLL%" SHA256 > "%ZP_HASH_FILE%" 2>&1
for /f "usebackq delims=" %%h in ("%ZP_HASH_FILE%") do call :hash_line "%%h"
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
set "ZP_PS=%SystemRoot%\System32\WindowsPowerShell\v1.0\powershell.exe"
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

rem Wiersz odpowiedzi certutil: skrót to 64 cyfry szesnastkowe (Windows 7
rem rozdziela je spacjami). Ustawia ZP_HASH; "findstr" tu nie służy, bo
rem w Wine nie działa.
:hash_line
set "ZP_H=%~1"
set "ZP_H=%ZP_H: =%"
if "%ZP_H:~63,1%"=="" goto :eof
if not "%ZP_H:~64,1%"=="" goto :eof
set "ZP_X=%ZP_H%"
for %%d in (0 1 2 3 4 5 6 7 8 9 a b c d e f) do call set "ZP_X=%%ZP_X:%%d=%%"
if defined ZP_X goto :eof
set "ZP_HASH=%ZP_H%"
goto :eof

rem Jeden wiersz spisu zebranych plików: ścieżka %1 względem folderu zgłoszenia.
:listed
if /i "%~nx1"=="PODSUMOWANIE.txt" goto :eof
set "ZP_R=%~1"
call set "ZP_R=%%ZP_R:*%ZP_NAME%\=%%"
>>"%ZP_SUM%" echo   %ZP_R%
goto :eof
