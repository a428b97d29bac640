// Catalogue of the case parameters and the applicability rules of the parameter list.
#include "case/param_table.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace rv {
namespace {

// clang-format off
const std::array<ParameterInfo, kNumParameters> kCatalogue = {{
    {0, "cmode", ParamKind::Choice2, 0, "Simulation mode. [0] Fluid simulation mode (constant density and temperature, suitable for gas and liquid single-phase flows). [1] Thermo-fluid simulation mode (variable density and temperature, suitable for gas phase flows).",
     "シミュレーションモード。ラジオボタンにより選択。[0] 流体解析モード（密度一定の液体、及び気体用）[1] 熱流体解析モード（温度変動のある理想気体を仮定）"},
    {1, "ibm", ParamKind::Choice2, 1, "Immersed Boundary Method (IBM) usage. [0] IBM off (conventional boundary). [1] IBM on (recommended).",
     "埋め込み境界法（IBM）の使用。[0] IBM無効（従来の境界）。[1] IBM有効（推奨）。"},
    {2, "refMoment", ParamKind::Choice2, 0, "The reference position of the fluid moment. [0] Center of gravity assuming constant density of the object. [1] Geometric center of the object (mid point).",
     "流体モーメントの基準位置。[0] 物体の密度を一定と仮定した重心。[1] 物体の幾何中心（中点）。"},
    {3, "domx", ParamKind::Integer, 1024, "Nominal screen size (horizontal) during simulations. (unit: pixels)",
     "シミュレーション中の画面の公称サイズ（水平方向）。（単位：ピクセル）"},
    {4, "parallel", ParamKind::Choice5, 0, "Level of parallelism. [0] Serial (no parallelism). [1] Two, parallelism=2. [2] Low, max(2, maxThreadsAvail/4). [3] Medium, max(2, maxThreadsAvail/2). [4] High, max(2, maxThreadsAvail).",
     "シミュレーションにおける並列計算のレベル。npx, npy, npzは自動で割り当てられる。[0] シリアル（並列無し） [1] レベル茸, 2並列 [2] レベル梅, max(2, maxThreadsAvail/4) [3] レベル竹, max(2, maxThreadsAvail/2) [4] レベル松, max(2, maxThreadsAvail)"},
    {5, "nprocs", ParamKind::Integer, 0, "Total number of processing elements (threads) during the computation. If set, this number is priotized over the parameter 'parallel'. This has to be smaller than the maximum number of threads available on your machine.",
     "計算時のプロセッシングエレメント（スレッド）の総数。設定した場合、この値はパラメータ'parallel'より優先される。この値はお使いのマシンで利用可能な最大スレッド数より小さくする必要がある。"},
    {6, "npx", ParamKind::Integer, 0, "Number of processing elements (threads) in x-direction. The total number of processing elements 'numparallel' is automatically taken as npx*npy*npz.",
     "x方向のプロセッシングエレメント（スレッド）数。プロセッシングエレメントの総数'numparallel'は自動的にnpx*npy*npzとなる。"},
    {7, "npy", ParamKind::Integer, 0, "Number of processing elements (threads) in y-direction. The total number of processing elements 'numparallel' is automatically taken as npx*npy*npz.",
     "y方向のプロセッシングエレメント（スレッド）数。プロセッシングエレメントの総数'numparallel'は自動的にnpx*npy*npzとなる。"},
    {8, "npz", ParamKind::Integer, 0, "Number of processing elements (threads) in z-direction. The total number of processing elements 'numparallel' is automatically taken as npx*npy*npz.",
     "z方向のプロセッシングエレメント（スレッド）数。プロセッシングエレメントの総数'numparallel'は自動的にnpx*npy*npzとなる。"},
    {9, "nx", ParamKind::Integer, 1, "Number of mesh points in x-direction. This number may be set independent from physical domain dimensions.",
     "x方向の格子点数。この値は物理的な領域寸法とは独立に設定できる。"},
    {10, "ny", ParamKind::Integer, 1, "Number of mesh points in y-direction. This number may be set independent from physical domain dimensions.",
     "y方向の格子点数。この値は物理的な領域寸法とは独立に設定できる。"},
    {11, "nz", ParamKind::Integer, 1, "Number of mesh points in z-direction. This number may be set independent from physical domain dimensions.",
     "z方向の格子点数。この値は物理的な領域寸法とは独立に設定できる。2次元計算の場合は省略するか、1を設定する。"},
    {12, "lx", ParamKind::Real, 1, "Physical domain size in x-direction. (unit: m)",
     "x方向の物理的な領域サイズ。（単位：m）"},
    {13, "ly", ParamKind::Real, 1, "Physical domain size in y-direction. (unit: m)",
     "y方向の物理的な領域サイズ。（単位：m）"},
    {14, "lz", ParamKind::Real, 1, "Physical domain size in z-direction. (unit: m)",
     "z方向の物理的な領域サイズ。（単位：m）"},
    {15, "deltat", ParamKind::Real, 0, "The constant timestepping in (s) during the simulation. If this is set, 'cfl' is no longer effective for adaptive timestepping.",
     "シミュレーション中の一定の時間刻み（s）。設定した場合、適応的な時間刻みのための'cfl'は無効となる。"},
    {16, "sts", ParamKind::Integer, 0, "Start time step. A new simulation starts from sts=0. To restart, sts should be a timestep at which dump data was output in the previous simulation.",
     "開始タイムステップ。新規のシミュレーションはsts=0から開始する。リスタートする場合、stsは前回のシミュレーションでダンプデータが出力されたタイムステップとする。"},
    {17, "latts", ParamKind::Integer, 300, "End time step.",
     "終了タイムステップ。"},
    {18, "cfl", ParamKind::Real, 0.25, "Target  Courant-Friedrichs-Lewy (CFL) number, based on which the timestepping is dynamically adjusted during the simulation. Usually, cfl=0.2~0.3.",
     "目標とするクーラン・フリードリッヒス・レヴィ（CFL）数。この値に基づいて、シミュレーション中の時間刻みが動的に調整される。通常、cfl=0.2~0.3。"},
    {19, "nfil", ParamKind::Integer, 0, "Interval time steps for spatial filtering opeation for additional stability. The filtering opeartion is performed one in every nfil timesteps. Usually, this should be 0 (zero). (unit: time steps)",
     "安定性向上のための追加の空間フィルタリング操作を行うタイムステップ間隔。フィルタリング操作はnfilタイムステップごとに1回行われる。通常は0（ゼロ）とする。（単位：タイムステップ）"},
    {20, "wfil", ParamKind::Real, 0, "Relative weight of the additional spatial filtering operation. q := wfil * qfil + (1 - wfil) * q. 0<= wfil <=1.",
     "追加の空間フィルタリング操作の相対的な重み。q := wfil * qfil + (1 - wfil) * q。0<= wfil <=1。"},
    {21, "npfil", ParamKind::Integer, 0, "Interval time steps for spatial filtering opeation for pressure field. The filtering opeartion is performed one in every npfil timesteps. Usually, this should be 0 (zero). (unit: time steps)",
     "圧力場に対する空間フィルタリング操作を行うタイムステップ間隔。フィルタリング操作はnpfilタイムステップごとに1回行われる。通常は0（ゼロ）とする。（単位：タイムステップ）"},
    {22, "wpfil", ParamKind::Real, 0, "Relative weight of the additional spatial filtering operation for pressure field. p := wpfil * pfil + (1 - wpfil) * p. 0<= wpfil <=1.",
     "圧力場に対する追加の空間フィルタリング操作の相対的な重み。p := wpfil * pfil + (1 - wpfil) * p。0<= wpfil <=1。"},
    {23, "omega", ParamKind::Real, 1.8, "Relaxation parameter for the Poisson equation. Usually, omega takes around 1.8.",
     "ポアソン方程式の緩和係数。通常、omegaは1.8程度とする。"},
    {24, "peps", ParamKind::Real, 1E-6, "Tolerancy for the Poisson equation residual error. A smaller value makes simulation more expensive. A too large value leads to divergence. Usually peps = 1E-5 ~ 1E-10.",
     "ポアソン方程式の残差の許容誤差。小さい値ほど計算コストが大きくなり、大きすぎる値は発散の原因となる。通常、peps = 1E-5 ~ 1E-10。"},
    {25, "loopmax", ParamKind::Integer, 1000, "Maximum number of interation caluculation for the Poisson equation. The iteration calculation is terminated at loopmax-th.",
     "ポアソン方程式の反復計算の最大回数。反復計算はloopmax回目で打ち切られる。"},
    {26, "presW", ParamKind::Real, 100000, "Mean pressure. Atmospheric pressure is 1.013E+5 (Pa). (unit: Pa)",
     "平均圧力。大気圧は1.013E+5 (Pa)。（単位：Pa）"},
    {27, "uinW", ParamKind::Real, 0, "X-velocity component for the initial field (WHITE color). If set properly, the simulation reaches (quasi-) steady state quickly, but zero value is just fine for most cases. (unit: m/s)",
     "初期場（白色）の速度のX成分。適切に設定するとシミュレーションは早く（準）定常状態に達するが、ほとんどの場合はゼロで問題ない。（単位：m/s）"},
    {28, "vinW", ParamKind::Real, 0, "Y-velocity component for the initial field (WHITE color). If set properly, the simulation reaches (quasi-) steady state quickly, but zero value is just fine for most cases. (unit: m/s)",
     "初期場（白色）の速度のY成分。適切に設定するとシミュレーションは早く（準）定常状態に達するが、ほとんどの場合はゼロで問題ない。（単位：m/s）"},
    {29, "winW", ParamKind::Real, 0, "Z-velocity component for the initial field (WHITE color). If set properly, the simulation reaches (quasi-) steady state quickly, but zero value is just fine for most cases. (unit: m/s)",
     "初期場（白色）の速度のZ成分。適切に設定するとシミュレーションは早く（準）定常状態に達するが、ほとんどの場合はゼロで問題ない。（単位：m/s）"},
    {30, "rhoW", ParamKind::Real, 1, "Mean density. Approximately 1.225 (kg/m^3) for the air at 15 (deg.C), and 1.20 (kg/m^3) at 20 (deg.C). The water density is 997 (kg/m^3) independent of temperature. (unit: kg/m^3) [*] This parameter is effective for 'cmode=0'. ",
     "平均密度。15 (℃)の空気で約1.225 (kg/m^3)、20 (℃)で約1.20 (kg/m^3)。水の密度は温度によらず997 (kg/m^3)。（単位：kg/m^3） [*] このパラメータは'cmode=0'で有効。"},
    {31, "tempW", ParamKind::Real, 300, "Temperature of the initial field (WHITE color). (unit: K, Kelvin) T (K) = 273 + T (deg.C). For example, a room temperature of 20 (deg.C) is 293 (K). [*] This parameter is effective for 'cmode=1'. ",
     "初期場（白色）の温度。（単位：K、ケルビン） T (K) = 273 + T (℃)。例えば、室温20 (℃)は293 (K)。 [*] このパラメータは'cmode=1'で有効。"},
    {32, "massfrW", ParamKind::Real, 0, "Mass fraction of a species (if simulated) in the initial field (WHITE color).",
     "初期場（白色）における化学種（計算する場合）の質量分率。"},
    {33, "uinB", ParamKind::Real, 0, "X-velocity component for the BLUE inflow boundary. If the value is set as '-', this boundary is slip boundary in x-direction. (unit: m/s)",
     "青色の流入境界の速度のX成分。値を'-'とすると、この境界はx方向にスリップ境界となる。（単位：m/s）"},
    {34, "vinB", ParamKind::Real, 0, "Y-velocity component for the BLUE inflow boundary. If the value is set as '-', this boundary is slip boundary in y-direction. (unit: m/s)",
     "青色の流入境界の速度のY成分。値を'-'とすると、この境界はy方向にスリップ境界となる。（単位：m/s）"},
    {35, "winB", ParamKind::Real, 0, "Z-velocity component for the BLUE inflow boundary. If the value is set as '-', this boundary is slip boundary in z-direction. (unit: m/s)",
     "青色の流入境界の速度のZ成分。値を'-'とすると、この境界はz方向にスリップ境界となる。（単位：m/s）"},
    {36, "tempB", ParamKind::Real, 300, "Temperature for the BLUE inflow boundary. If zero value is set, the boundary is treated as adiabatic. If the value is set as '-', no temperature constraint is imposed on this boundary. (unit: K) [*] This parameter is effective for 'cmode=1'. ",
     "青色の流入境界の温度。ゼロを設定すると、境界は断熱として扱われる。値を'-'とすると、この境界には温度の拘束が課されない。（単位：K） [*] このパラメータは'cmode=1'で有効。"},
    {37, "massfrB", ParamKind::Real, 0, "A species mass fraction for the BLUE inflow boundary. If the value is set as '-', no mass fraction constraint is imposed on this boundary.",
     "青色の流入境界における化学種の質量分率。値を'-'とすると、この境界には質量分率の拘束が課されない。"},
    {38, "uinR", ParamKind::Real, 0, "X-velocity component for the RED inflow boundary. If the value is set as '-', this  boundary is slip boundary in x-direction. (unit: m/s)",
     "赤色の流入境界の速度のX成分。値を'-'とすると、この境界はx方向にスリップ境界となる。（単位：m/s）"},
    {39, "vinR", ParamKind::Real, 0, "Y-velocity component for the RED inflow boundary. If the value is set as '-', this boundary is slip boundary in y-direction. (unit: m/s)",
     "赤色の流入境界の速度のY成分。値を'-'とすると、この境界はy方向にスリップ境界となる。（単位：m/s）"},
    {40, "winR", ParamKind::Real, 0, "Z-velocity component for the RED inflow boundary. If the value is set as '-', this boundary is slip boundary in z-direction. (unit: m/s)",
     "赤色の流入境界の速度のZ成分。値を'-'とすると、この境界はz方向にスリップ境界となる。（単位：m/s）"},
    {41, "tempR", ParamKind::Real, 300, "Temperature for the RED inflow boundary. If zero value is set, the boundary is treated as adiabatic. If the value is set as '-', no temperature constraint is imposed on this boundary. (unit: K) [*] This parameter is effective for 'cmode=1'. ",
     "赤色の流入境界の温度。ゼロを設定すると、境界は断熱として扱われる。値を'-'とすると、この境界には温度の拘束が課されない。（単位：K） [*] このパラメータは'cmode=1'で有効。"},
    {42, "massfrR", ParamKind::Real, 0, "A species mass fraction for the RED inflow boundary. If the value is set as '-', no mass fraction constraint is imposed on this boundary.",
     "赤色の流入境界における化学種の質量分率。値を'-'とすると、この境界には質量分率の拘束が課されない。"},
    {43, "uinG", ParamKind::Real, 0, "X-velocity component for the GREEN inflow boundary. If the value is set as '-', this  boundary is slip boundary in x-direction. (unit: m/s)",
     "緑色の流入境界の速度のX成分。値を'-'とすると、この境界はx方向にスリップ境界となる。（単位：m/s）"},
    {44, "vinG", ParamKind::Real, 0, "Y-velocity component for the GREEN inflow boundary. If the value is set as '-', this  boundary is slip boundary in y-direction. (unit: m/s)",
     "緑色の流入境界の速度のY成分。値を'-'とすると、この境界はy方向にスリップ境界となる。（単位：m/s）"},
    {45, "winG", ParamKind::Real, 0, "Z-velocity component for the GREEN inflow boundary. If the value is set as '-', this  boundary is slip boundary in z-direction. (unit: m/s)",
     "緑色の流入境界の速度のZ成分。値を'-'とすると、この境界はz方向にスリップ境界となる。（単位：m/s）"},
    {46, "tempG", ParamKind::Real, 300, "Temperature for the GREEN inflow boundary. If zero value is set, the boundary is treated as adiabatic. If the value is set as '-', no temperature constraint is imposed on this boundary. (unit: K) [*] This parameter is effective for 'cmode=1'. ",
     "緑色の流入境界の温度。ゼロを設定すると、境界は断熱として扱われる。値を'-'とすると、この境界には温度の拘束が課されない。（単位：K） [*] このパラメータは'cmode=1'で有効。"},
    {47, "massfrG", ParamKind::Real, 0, "A species mass fraction for the GREEN inflow boundary. If the value is set as '-', no mass fraction constraint is imposed on this boundary.",
     "緑色の流入境界における化学種の質量分率。値を'-'とすると、この境界には質量分率の拘束が課されない。"},
    {48, "uinY", ParamKind::Real, 0, "X-velocity component for the YELLOW inflow boundary. If the value is set as '-', this  boundary is slip boundary in x-direction. (unit: m/s)",
     "黄色の流入境界の速度のX成分。値を'-'とすると、この境界はx方向にスリップ境界となる。（単位：m/s）"},
    {49, "vinY", ParamKind::Real, 0, "Y-velocity component for the YELLOW inflow boundary. If the value is set as '-', this  boundary is slip boundary in y-direction. (unit: m/s)",
     "黄色の流入境界の速度のY成分。値を'-'とすると、この境界はy方向にスリップ境界となる。（単位：m/s）"},
    {50, "winY", ParamKind::Real, 0, "Z-velocity component for the YELLOW inflow boundary. If the value is set as '-', this  boundary is slip boundary in z-direction. (unit: m/s)",
     "黄色の流入境界の速度のZ成分。値を'-'とすると、この境界はz方向にスリップ境界となる。（単位：m/s）"},
    {51, "tempY", ParamKind::Real, 300, "Temperature for the YELLOW inflow boundary. If zero value is set, the boundary is treated as adiabatic. If the value is set as '-', no temperature constraint is imposed on this boundary. (unit: K) [*] This parameter is effective for 'cmode=1'. ",
     "黄色の流入境界の温度。ゼロを設定すると、境界は断熱として扱われる。値を'-'とすると、この境界には温度の拘束が課されない。（単位：K） [*] このパラメータは'cmode=1'で有効。"},
    {52, "massfrY", ParamKind::Real, 0, "A species mass fraction for the YELLOW inflow boundary. If the value is set as '-', no mass fraction constraint is imposed on this boundary.",
     "黄色の流入境界における化学種の質量分率。値を'-'とすると、この境界には質量分率の拘束が課されない。"},
    {53, "uinC", ParamKind::Real, 0, "X-velocity component for the CYAN inflow boundary. If the value is set as '-', this  boundary is slip boundary in x-direction. (unit: m/s)",
     "シアンの流入境界の速度のX成分。値を'-'とすると、この境界はx方向にスリップ境界となる。（単位：m/s）"},
    {54, "vinC", ParamKind::Real, 0, "Y-velocity component for the CYAN inflow boundary. If the value is set as '-', this  boundary is slip boundary in y-direction. (unit: m/s)",
     "シアンの流入境界の速度のY成分。値を'-'とすると、この境界はy方向にスリップ境界となる。（単位：m/s）"},
    {55, "winC", ParamKind::Real, 0, "Z-velocity component for the CYAN inflow boundary. If the value is set as '-', this  boundary is slip boundary in z-direction. (unit: m/s)",
     "シアンの流入境界の速度のZ成分。値を'-'とすると、この境界はz方向にスリップ境界となる。（単位：m/s）"},
    {56, "tempC", ParamKind::Real, 300, "Temperature for the CYAN inflow boundary. If zero value is set, the boundary is treated as adiabatic. If the value is set as '-', no temperature constraint is imposed on this boundary. (unit: K) [*] This parameter is effective for 'cmode=1'. ",
     "シアンの流入境界の温度。ゼロを設定すると、境界は断熱として扱われる。値を'-'とすると、この境界には温度の拘束が課されない。（単位：K） [*] このパラメータは'cmode=1'で有効。"},
    {57, "massfrC", ParamKind::Real, 0, "A species mass fraction for the CYAN inflow boundary. If the value is set as '-', no mass fraction constraint is imposed on this boundary.",
     "シアンの流入境界における化学種の質量分率。値を'-'とすると、この境界には質量分率の拘束が課されない。"},
    {58, "uinM", ParamKind::Real, 0, "X-velocity component for the MAGENTA inflow boundary. If the value is set as '-', this  boundary is slip boundary in x-direction. (unit: m/s)",
     "マゼンタの流入境界の速度のX成分。値を'-'とすると、この境界はx方向にスリップ境界となる。（単位：m/s）"},
    {59, "vinM", ParamKind::Real, 0, "Y-velocity component for the MAGENTA inflow boundary. If the value is set as '-', this  boundary is slip boundary in y-direction. (unit: m/s)",
     "マゼンタの流入境界の速度のY成分。値を'-'とすると、この境界はy方向にスリップ境界となる。（単位：m/s）"},
    {60, "winM", ParamKind::Real, 0, "Z-velocity component for the MAGENTA inflow boundary. If the value is set as '-', this  boundary is slip boundary in z-direction. (unit: m/s)",
     "マゼンタの流入境界の速度のZ成分。値を'-'とすると、この境界はz方向にスリップ境界となる。（単位：m/s）"},
    {61, "tempM", ParamKind::Real, 300, "Temperature for the MAGENTA inflow boundary. If zero value is set, the boundary is treated as adiabatic. If the value is set as '-', no temperature constraint is imposed on this boundary. (unit: K) [*] This parameter is effective for 'cmode=1'. An inflowing temperature BC set as '*' yields a value averaged over the Magenta region (feedback).",
     "マゼンタの流入境界の温度。ゼロを設定すると、境界は断熱として扱われる。値を'-'とすると、この境界には温度の拘束が課されない。（単位：K） [*] このパラメータは'cmode=1'で有効。流入温度の境界条件を'*'とすると、マゼンタ領域で平均した値となる（フィードバック）。"},
    {62, "massfrM", ParamKind::Real, 0, "A species mass fraction for the MAGENTA inflow boundary. If the value is set as '-', no mass fraction constraint is imposed on this boundary. An inflowing massfr BC set as '*' yields a value averaged over the Magenta region (feedback).",
     "マゼンタの流入境界における化学種の質量分率。値を'-'とすると、この境界には質量分率の拘束が課されない。流入質量分率の境界条件を'*'とすると、マゼンタ領域で平均した値となる（フィードバック）。"},
    {63, "tempWallK", ParamKind::Real, 0, "Temperature for the wall boundary specified with preset BLACK color. If zero value is set, the boundary is treated as adiabatic. (unit: K) [*] This parameter is effective for 'cmode=1'. ",
     "プリセットの黒色で指定した壁境界の温度。ゼロを設定すると、境界は断熱として扱われる。（単位：K） [*] このパラメータは'cmode=1'で有効。"},
    {64, "tempWall", ParamKind::Real, 0, "Temperature for the wall boundary specified with non-preset color. If zero value is set, the boundary is treated as adiabatic. (unit: K) [*] This parameter is effective for 'cmode=1'. ",
     "プリセット以外の色で指定した壁境界の温度。ゼロを設定すると、境界は断熱として扱われる。（単位：K） [*] このパラメータは'cmode=1'で有効。"},
    {65, "tempWallSTL", ParamKind::Real, 0, "Temperature for the wall boundary specified with a STL file. If zero value is set, the boundary is treated as adiabatic. (unit: K) [*] This parameter is effective for 'cmode=1'. ",
     "STLファイルで指定した壁境界の温度。ゼロを設定すると、境界は断熱として扱われる。（単位：K） [*] このパラメータは'cmode=1'で有効。"},
    {66, "xoffstSTL", ParamKind::Real, 300, "X-offset distance of a STL model. (unit: m)",
     "STLモデルのX方向のオフセット距離。（単位：m）"},
    {67, "yoffstSTL", ParamKind::Real, 0, "Y-offset distance of a STL model. (unit: m)",
     "STLモデルのY方向のオフセット距離。（単位：m）"},
    {68, "zoffstSTL", ParamKind::Real, 0, "Z-offset distance of a STL model. (unit: m)",
     "STLモデルのZ方向のオフセット距離。（単位：m）"},
    {69, "normVecDirSTL", ParamKind::Choice2, 0, "Direction of normal vector of STL polygons. Usually they point outward. [0] Normal vectors point outward. [1] Normal vectors point inward.",
     "STLポリゴンの法線ベクトルの向き。通常は外向き。[0] 法線ベクトルは外向き。[1] 法線ベクトルは内向き。"},
    {70, "coordSTL", ParamKind::Choice2, 0, "Coordinate of STL polygons. Usually, they are constructed in right-hand coordinate in most CAD softwares. [0] Right-hand coordinate. [1] Left-hand coordinate.",
     "STLポリゴンの座標系。通常、ほとんどのCADソフトでは右手座標系で作成される。[0] 右手座標系。[1] 左手座標系。"},
    {71, "unitSTL", ParamKind::Choice5, 0, "Unit used in the STL file. [0] m. [1] cm. [2] mm. [3] inch. [4] ft.",
     "STLファイルで使用されている単位。[0] m。[1] cm。[2] mm。[3] インチ。[4] フィート。"},
    {72, "xRotSTL", ParamKind::Real, 0, "Rotation angle of STL model in X-direction. (unit: degrees)",
     "STLモデルのX方向の回転角度。（単位：度）"},
    {73, "yRotSTL", ParamKind::Real, 0, "Rotation angle of STL model in Y-direction. (unit: degrees)",
     "STLモデルのY方向の回転角度。（単位：度）"},
    {74, "zRotSTL", ParamKind::Real, 0, "Rotation angle of STL model in Z-direction. (unit: degrees)",
     "STLモデルのZ方向の回転角度。（単位：度）"},
    {75, "mu", ParamKind::Real, 1E-5, "Dynamic viscosity of the fluid. mu is approximately 1.8E-5 (kg/m/s) for the atmospheric air at 15~25 (deg.C). For water at 20 (deg.C), mu is 1.0E-3 (kg/m/s). (unit: kg/m/s)",
     "流体の粘性係数。15~25 (℃)の大気圧の空気で約1.8E-5 (kg/m/s)、20 (℃)の水で1.0E-3 (kg/m/s)。（単位：kg/m/s）"},
    {76, "Pr", ParamKind::Real, 0.7, "Prandtl number of the mixture (def: viscous diffusion rate/thermal diffusion rate). Pr is approximately 0.7 for air. [*] This parameter is effective for 'cmode=1'. ",
     "混合気のプラントル数（定義：粘性拡散速度/熱拡散速度）。空気では約0.7。 [*] このパラメータは'cmode=1'で有効。"},
    {77, "Sc", ParamKind::Real, 1, "Schmidt number of the mixture (def: viscous / molecular diffusion rates). A unity Sc is a decent guess for most of mixtures. [*] This parameter is effective when simulating a species mass fraction.",
     "混合気のシュミット数（定義：粘性拡散速度/分子拡散速度）。ほとんどの混合気では1が妥当な見積りとなる。 [*] このパラメータは化学種の質量分率を計算する場合に有効。"},
    {78, "Cs", ParamKind::Real, 0.17, "Constant for the static Smagorinsky model. Cs usually takes approximately 0.17.",
     "静的スマゴリンスキーモデルの定数。Csは通常0.17程度とする。"},
    {79, "Sct", ParamKind::Real, 0.7, "Turbulent Schmidt number. ScT usually takes 0.7. [*] This parameter is effective for 'cmode=1', or when simulating a species mass fraction. ",
     "乱流シュミット数。ScTは通常0.7とする。 [*] このパラメータは'cmode=1'の場合、または化学種の質量分率を計算する場合に有効。"},
    {80, "nfig", ParamKind::Integer, 1000, "Interval time step for image output. Result images are saved in the 'image' directory once in every 'nfig' time steps. Setting zero value disable image output.",
     "画像出力のタイムステップ間隔。結果の画像は'nfig'タイムステップごとに'image'ディレクトリに保存される。ゼロを設定すると画像出力は無効となる。"},
    {81, "nfile", ParamKind::Integer, 1000, "Interval time step for dump data output. Result dump data are saved in the 'dump' directory once in every 'nfile' time steps. Setting zero value disable dump output.",
     "ダンプデータ出力のタイムステップ間隔。結果のダンプデータは'nfile'タイムステップごとに'dump'ディレクトリに保存される。ゼロを設定するとダンプ出力は無効となる。"},
    {82, "ndiv", ParamKind::Integer, 4, "Interval mesh points between displayed visualization related objects such as vectors, streamlines and particles.",
     "ベクトル、流線、粒子など、表示される可視化オブジェクトの間隔（格子点数）。"},
    {83, "gfx", ParamKind::Real, 0, "Body force in x-direction. (unit: m/s^2)",
     "x方向の体積力。（単位：m/s^2）"},
    {84, "gfy", ParamKind::Real, 0, "Body force in y-direction. Gravitational force is approximately -9.8 m/s^2. (unit: m/s^2)",
     "y方向の体積力。重力加速度は約-9.8 m/s^2。（単位：m/s^2）"},
    {85, "presRelax", ParamKind::Real, 1, "Relaxation parameter for pressure evolution. Usually 1.0 (default). Set a lower velue if there is unphysical pressure oscillation inside the domain.",
     "圧力の時間発展の緩和係数。通常は1.0（デフォルト）。領域内に非物理的な圧力振動がある場合は、より小さい値を設定する。"},
    {86, "openPresFlag", ParamKind::Choice2, 0, "Pressure treatment for open computational boundary. [0] Nuemann (zero gradient). [1] Dirichlet (pressure is set to be presW; reccommended for (quasi-)confined configuration.",
     "開放計算境界における圧力の扱い。[0] ノイマン（勾配ゼロ）。[1] ディリクレ（圧力をpresWとする。（準）閉鎖系の形状に推奨）。"},
    {87, "presAdjustFlag", ParamKind::Choice2, 1, "[0] Not adjusting mean pressure (default). [1] Adjusting mean pressure to be 'presW' in the domain.",
     "[0] 平均圧力を調整しない（デフォルト）。[1] 領域内の平均圧力を'presW'に調整する。"},
    {88, "wfilWallBC", ParamKind::Real, 0.25, "Filter weight (0.0 <= wfilWallBC <= 1.0) for wall bcoundary construction. Default value is 0.25. Using a higher value makes the constructed wall boundary smoother, but less accurate respect to the bitmap images the boundary was constructed with.",
     "壁境界構築のためのフィルタの重み（0.0 <= wfilWallBC <= 1.0）。デフォルト値は0.25。大きい値を用いると構築される壁境界は滑らかになるが、境界構築に用いたビットマップ画像に対する精度は低下する。"},
    {89, "inumColorsThresMax", ParamKind::Integer, 10, "inumColorsThresMax",
     "inumColorsThresMax"},
    {90, "mLoopMax", ParamKind::Integer, 7, "mLoopMax",
     "mLoopMax"},
    {91, "bcFactor", ParamKind::Real, 0.95, "bcFactor",
     "bcFactor"},
    {92, "ageFlag", ParamKind::Choice2, 0, "Whether or not including the age variable in the simulation. [0] Not include [1] Include",
     "シミュレーションに齢（エイジ）変数を含めるかどうか。[0] 含めない [1] 含める"},
    {93, "presSolver", ParamKind::Choice2, 0, "Solver for the Poisson equation of pressure. [0] SOR, successive over-relaxation (default). [1] Multigrid V-cycles, recommended for large grids and small 'peps', where it is many times faster; 'omega' is not used and 'loopmax' counts cycles.",
     "圧力のポアソン方程式の解法。[0] SOR、逐次過緩和法（デフォルト）。[1] マルチグリッドVサイクル。大きな格子や小さい'peps'では何倍も高速なので推奨。'omega'は使われず、'loopmax'はサイクル数を数える。"},
    {94, "advScheme", ParamKind::Choice2, 0, "Advection scheme for the velocity, the species mass fraction, the age and (for 'cmode=1') the temperature. [0] First-order upwind (default, robust). [1] Second-order upwind MUSCL with the van Leer limiter (less numerical diffusion on the same grid; first order next to walls, inflows and open boundaries; the adaptive time step keeps the Courant number at or below 0.5).",
     "速度、化学種質量分率、齢（エイジ）、及び温度（'cmode=1'の場合）の移流スキーム。[0] 1次精度風上差分（デフォルト、頑健）。[1] van Leerリミタ付き2次精度風上MUSCL（同じ格子で数値拡散が小さい。壁、流入境界、開放境界の近くでは1次精度。自動時間刻みはクーラン数を0.5以下に保つ）。"},
}};
// clang-format on

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // Names of different length are settled here, which also keeps b[i] in range in the loop
    // below. A name that is only the beginning of another therefore does not match: "n" against
    // "nx" is false. Two empty texts would count as equal, but no catalogue name is empty, so an
    // empty name finds nothing.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only the ASCII letters A to Z, by hand, so the result does not depend on the C
        // locale as tolower would. 'N' (78) becomes 78 + 32 = 110, which is 'n'. Digits,
        // punctuation and the bytes of multi-byte characters come back unchanged and must match
        // exactly.
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
        // The casts to unsigned char keep bytes above 127 positive, whether plain char is signed
        // on the platform or not. The first differing pair ends the comparison.
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Integer part of a row's value; the parameter's value when absent if it is not a number,
// which is what the case derivation would then use.
long integerPart(const ParameterEntry& row) {
    // A choice row is judged by its selected choice and not by its value text, because the text
    // may lag behind the selection until it is committed. The number parsing below is for the
    // other kinds.
    if (row.isChoice) return row.currentChoice;
    // The fallback takes effect only when the text yields no number at all. An nz row holding "-"
    // gives no number, so the catalogue's 1 is used; an nfil row with empty text gives 0. A row
    // the catalogue does not know has no such value and falls back to 0. The range test on
    // row.number keeps the unknown marker from being used as an index.
    double v = parseParamNumber(row.value).value_or(
        row.number < kNumParameters ? kCatalogue[row.number].valueWhenAbsent : 0.0);
    // Converting a double outside the range of long is undefined, so such values are pinned to the
    // nearest limit first: 1E30 gives LONG_MAX and -1E30 gives LONG_MIN. The test is written as a
    // negation so that NaN, for which both comparisons are false, also ends up here; v > 0 is
    // false for it too, so it gives LONG_MIN. Rewriting it as two plain "out of range" tests would
    // let NaN through to the cast.
    if (!(v > LONG_MIN && v < LONG_MAX)) return v > 0 ? LONG_MAX : LONG_MIN;
    // The cast cuts towards zero and does not round: 1.9 becomes 1 and -0.5 becomes 0. An nz of
    // 1.9 therefore counts as 1 in the applicability rules.
    return static_cast<long>(v);
}

}  // namespace

// Gives the catalogue entry itself, not a copy; the reference stays valid for the whole run
// because the catalogue is a constant with static lifetime.
const ParameterInfo& ParameterTable::info(int number) {
    // at() checks the index and throws std::out_of_range for a number outside the catalogue. A
    // negative number is caught as well, since it turns into a huge unsigned index. Callers
    // holding a number that may be unknown must test it first; description() is the lookup that
    // tolerates such numbers.
    return kCatalogue.at(number);
}

// Looks a name up by walking the catalogue from the start, ignoring letter case, so "NX" and "nx"
// both give 9. The name has to match whole: surrounding blanks are not trimmed here and would make
// it unknown.
int ParameterTable::find(std::string_view name) {
    // The entry's own number is returned, and the rest of this code uses it as an index into the
    // catalogue. Each entry's number must therefore equal its position in the list; inserting a
    // row in the middle means renumbering those after it. The first match wins, so two names
    // differing only in letter case would leave the later one unreachable.
    for (const ParameterInfo& p : kCatalogue)
        if (equalsIgnoreCase(p.name, name)) return p.number;
    // Failure is reported as a marker number and not as an error, so a row with a foreign name can
    // still be built and shown. Code that receives the result has to compare it with
    // kNumParameters before indexing the catalogue.
    return kUnknownParameter;
}

// Picks the text for the requested language. The pointer refers to text held by the catalogue or
// to a literal, so the caller does not free it.
const char* ParameterTable::description(int number, bool japanese) {
    // Checks both ends of the range, unlike info(), which throws. makeParameterRow relies on this:
    // it passes on whatever number find() gave, and a row with an unknown name ends up with the
    // description "NA".
    if (number < 0 || number >= kNumParameters) return "NA";
    return japanese ? kCatalogue[number].japanese : kCatalogue[number].english;
}

// Builds a row by looking up the name once and deriving the number, description and kind flags
// from the catalogue. The current choice, the applies flag and the display number are not set
// here. A choice row needs its current choice filled in by the caller before updateApplicability
// is run, because the rules for cmode read that field; the other two are results of
// updateApplicability.
ParameterEntry makeParameterRow(std::string_view name, std::string_view value, bool japanese) {
    ParameterEntry row;
    // The name is kept as it was given, not in the catalogue's spelling: a row made from "NX"
    // stays "NX" while its number is 9. Code that has to recognise a parameter should go by the
    // number.
    row.name = std::string(name);
    // The text is stored without any check, so "-", "*" or an empty value survives in the row. It
    // is turned into a number only where one is needed, through parseParamNumber.
    row.value = std::string(value);
    row.number = ParameterTable::find(name);
    row.description = ParameterTable::description(row.number, japanese);
    // A name outside the catalogue has no kind, so it is treated as Integer, which leaves both
    // flags below at 0. The test comes before the lookup because the unknown marker is not a valid
    // index.
    ParamKind kind = row.number < kNumParameters ? kCatalogue[row.number].kind : ParamKind::Integer;
    // 0 here does not mean integer by itself: choice rows have 0 as well. To tell an integer row
    // from a choice row, isChoice has to be read too.
    row.isReal = kind == ParamKind::Real ? 1 : 0;
    row.isChoice = (kind == ParamKind::Choice2 || kind == ParamKind::Choice5) ? 1 : 0;
    // Taken from the kind for each row, choice or not, so the field is set in step with isChoice
    // and never left over from something else.
    row.numChoices = ParameterTable::numChoices(kind);
    return row;
}

// A heading shares the row type with the parameters so that one list can keep both in file order.
// Its text goes into the description, while name, value and number keep their defaults. Those
// defaults carry no meaning for a heading, so isHeading must be tested before the number is used.
ParameterEntry makeHeadingRow(std::string_view text) {
    ParameterEntry row;
    row.isHeading = 1;
    row.description = std::string(text);
    return row;
}

// Reads the number at the start of a value text and returns nothing when there is none, which lets
// callers tell "no number" from a real 0. What follows the number is ignored: "1.2E-03abc" gives
// 0.0012 and "5*" gives 5. Leading blanks are skipped.
std::optional<double> parseParamNumber(std::string_view text) {
    std::string s(text);  // strtod needs a terminated string
    const char* begin = s.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success. Without this reset, an
    // ERANGE left by an earlier call would make the test below reject the text "inf", which is
    // otherwise accepted.
    errno = 0;
    // strtod expects the decimal point of the current C locale. Under a locale that uses a comma,
    // "0.25" would stop at the point and give 0, so the numeric locale matters to every value read
    // through here.
    double v = std::strtod(begin, &end);
    // end is still at the beginning when no character could be converted. That is the case for an
    // empty text and for "-", "*" or "." standing alone, so the special marks that some boundary
    // values may hold come back as nothing and not as 0.
    if (end == begin) return std::nullopt;
    // Only overflow is refused: "1E999" sets ERANGE and gives infinity. Underflow may set ERANGE
    // too, but its result is zero or a tiny number, so "1E-999" is still accepted. The words "inf"
    // and "nan" are converted without ERANGE and are returned as such, so callers must be ready
    // for values that are not finite.
    if (errno == ERANGE && std::isinf(v)) return std::nullopt;
    return v;
}

// Works in two passes: the first gathers from all rows which parameters are ruled out, the second
// writes the outcome into each row. One pass would not do, since a rule can concern a row further
// up: a deltat row placed after cfl must still rule cfl out. Only applies and displayNumber are
// changed.
int updateApplicability(std::span<ParameterEntry> rows) {
    // Flags by parameter number; the unknown number keeps 1 but is never numbered.
    std::array<int, kNumParameters + 1> applies;
    // Everything starts as applicable on each call, and nothing is carried over from the rows'
    // earlier flags. After cmode goes from 0 to 1, a new call therefore brings tempW back and
    // rules rhoW out.
    applies.fill(1);
    // Flags are only ever cleared, never set again, so neither the order of the rows nor
    // overlapping rules change the result. With two nz rows of "1" and "10", the first one's
    // effect stays. Naming a parameter that has no row in the list does no harm.
    auto drop = [&](std::initializer_list<const char*> names) {
        // The names must be spelled as in the catalogue. One that is not found would clear the
        // slot of the unknown number, and every row with an unknown name would then be marked as
        // not applicable.
        for (const char* n : names) applies[ParameterTable::find(n)] = 0;
    };
    // Rules fire only for rows that are present. With no nz row at all, nothing is ruled out on
    // its account, even though the value used when it is absent is 1. A row that is itself ruled
    // out still counts: nprocs rules out parallel even when an npx row has ruled out nprocs.
    for (const ParameterEntry& row : rows) {
        // Headings carry no parameter, and unknown names have no catalogue entry to index, so both
        // are passed over before the lookup below.
        if (row.isHeading || row.number >= kNumParameters) continue;
        // The rules compare the catalogue's spelling and not the row's own name, so a row written
        // as "NZ" triggers the nz rule too.
        std::string_view name = kCatalogue[row.number].name;
        // The conditions come in three sorts. nz, nfil and npfil go by their value cut to an
        // integer: nz "1.9" counts as 1 and rules out lz, while nfil "1" keeps wfil. cmode goes by
        // its current choice, and a choice other than 0 or 1 rules nothing out. npx, npy, npz,
        // nprocs and deltat act by being present, whatever they hold: even a deltat row of "0"
        // rules out cfl.
        if (name == "nz" && integerPart(row) <= 1)
            drop({"ibm", "lz", "winW", "winB", "winR", "winG", "winY", "winC"});
        else if (name == "nfil" && integerPart(row) < 1)
            drop({"wfil"});
        else if (name == "npfil" && integerPart(row) < 1)
            drop({"wpfil"});
        else if (name == "cmode" && row.currentChoice == 0)
            drop({"tempW", "tempB", "tempR", "tempG", "tempY", "tempC", "tempWallK", "tempWall",
                  "tempWallSTL", "Pr"});
        else if (name == "cmode" && row.currentChoice == 1)
            drop({"rhoW"});
        else if (name == "npx" || name == "npy" || name == "npz")
            drop({"parallel", "nprocs"});
        else if (name == "nprocs")
            drop({"parallel"});
        else if (name == "deltat")
            drop({"cfl"});
    }
    // Runs over the whole list, across headings, so the numbering does not restart under a new
    // heading.
    int numbered = 0;
    for (ParameterEntry& row : rows) {
        // A number outside the table is mapped to the unknown one, so the index on the next line
        // stays within the array. The upper bound includes kNumParameters because the array has
        // one slot more than the catalogue.
        int n = row.number >= 0 && row.number <= kNumParameters ? row.number : kUnknownParameter;
        // A row with an unknown name gets 1 here and still has no display number. So applies alone
        // does not tell whether a row is numbered; displayNumber does.
        row.applies = applies[n];
        bool known = !row.isHeading && n < kNumParameters;
        // The counter moves on only for rows that are shown with a number, so the numbers run from
        // 1 without gaps. For the rows cmode (choice 0), tempW and rhoW, tempW is ruled out: they
        // get 1, -1 and 2, and the function returns 2. A parameter listed twice gets two numbers.
        row.displayNumber = (row.applies && known) ? ++numbered : -1;
    }
    // The count equals the highest display number given out, and is 0 for an empty list or one
    // holding only headings and unknown names.
    return numbered;
}

}  // namespace rv
